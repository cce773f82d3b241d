#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

// Top-level windows on the X display, found through xwininfo: the program under test runs in
// another process.

// The on-screen rectangles of the viewable top-level windows with this name.
QList<QRect> viewableWindows(const QString &name);

// The main window: the largest top-level window named "Quorvane" (the hidden splash has that
// name too); an empty rectangle when there is none.
QRect mainWindowRect();

// The middle of the right half of cell (row, column) of a 2 x 2 grid below the menu bar of
// the main window at window, as on the screen now: away from the bars and from the comment
// window on the cell's left edge.
QImage gridCellPicture(const QRect &window, int row, int column);
