/*
 * Sets up a dock from its title; since saved arrangements find it by object name, changing a title
 * loses its saved place.
 */
#include "app/DockWidget.h"

namespace app {

DockWidget::DockWidget(const QString &title, QWidget *parent) : QDockWidget(title, parent)
{
    setWindowTitle(title);
    setObjectName(QStringLiteral("dock-") + title);
    setFloating(false);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::TopDockWidgetArea);
}

} // namespace app
