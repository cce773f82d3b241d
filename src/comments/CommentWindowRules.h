#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

// Rules of the live-comment window that need no widget.
namespace comments {

// The lowest opacity a pane background takes; it keeps the alpha at two hex digits.
constexpr int kMinOpacity = 7;
// A pane's scroll bar is set to this to reach the end; the scroll bar clamps it.
constexpr int kScrollToEnd = 100000000;

// Opacity values below 7 count as 7.
int clampOpacity(int value);
// The pane style sheet for an opacity value: black with alpha 256 * v / 101, for example
// "background-color:#7e000000" for 50.
QString opacityStyleSheet(int value);

// The filter list of a filter text: split at every single space, empty pieces kept, so
// "a  b" gives a, "", b and "" gives one empty filter.
QStringList splitFilters(const QString &text);
// Index of the first filter contained in the line, or -1. An empty filter is contained in
// every line.
int firstFilterIn(const QStringList &filters, const QString &line);
// Whether the line belongs to the translation pane.
bool isTranslation(const QStringList &filters, const QString &line);

// The window's share of the player for a width or height index: (index + 1) / 10.
double percentOf(int index);
// Point size of the pane font for a font index.
int fontPointSize(int fontIndex);

// Where a window of windowSize asked to go to requested ends up on the video: at the video
// origin when it is wider than the video or more than 5 pixels taller, else pulled inside the
// video (x first, then y), so that a window up to 5 pixels taller sits above the video's top.
QPoint clampPlacement(QPoint requested, QPoint videoOrigin, QSize videoSize, QSize windowSize);

} // namespace comments
