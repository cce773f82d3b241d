#pragma once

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
