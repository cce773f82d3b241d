#pragma once

#include <QToolButton>

namespace comments {

// A 25 x 25 tool button with a light border.
class ToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit ToolButton(const QIcon &icon, QWidget *parent = nullptr);
};

} // namespace comments
