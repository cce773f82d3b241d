#pragma once

#include <QDockWidget>

namespace app {

// A dock of the main window. Its object name "dock-<title>" is what the saved dock
// arrangement refers to. Docks go left, right or top, never to the bottom.
class DockWidget : public QDockWidget
{
    Q_OBJECT
public:
    explicit DockWidget(const QString &title, QWidget *parent = nullptr);
};

} // namespace app
