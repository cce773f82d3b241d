#pragma once

#include <QLabel>

namespace layouts {

// One numbered cell of a preview.
class PreviewCell : public QLabel
{
    Q_OBJECT
public:
    explicit PreviewCell(const QString &text, QWidget *parent = nullptr);
};

} // namespace layouts
