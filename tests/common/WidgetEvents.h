#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

class QIcon;
class QWidget;

// Events as the toolkit delivers them to a widget, and what a widget shows.

// A drag carrying text that enters the widget at a point (its centre by default) and is
// dropped there: Qt delivers a drop to the widget that accepted the drag's entry.
void dropText(QWidget *target, const QString &text, QPoint at = QPoint(-1, -1));

// The 16 x 16 picture of an icon, to tell two icons apart.
QImage iconImage(const QIcon &icon);
