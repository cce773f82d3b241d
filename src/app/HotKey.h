#pragma once

#include <QWidget>

namespace app {

// The hot-key window: the main window's keys, one line each.
class HotKey : public QWidget
{
    Q_OBJECT
public:
    explicit HotKey(QWidget *parent = nullptr);
};

} // namespace app
