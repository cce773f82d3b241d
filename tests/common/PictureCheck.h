#pragma once

#include <QImage>
#include <QRect>

// A picture with more than a handful of distinct colours (sampled on a grid) is a decoded
// frame, not an empty or uniform area.
bool hasPicture(const QImage &image);

// The part of a player's video area that neither its bars nor its comment window (top left,
// at most 30 % wide by default) cover.
QRect uncoveredVideoArea(const QSize &video);
