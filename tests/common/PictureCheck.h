#pragma once

#include <QImage>

// A picture with more than a handful of distinct colours (sampled on a grid) is a decoded
// frame, not an empty or uniform area.
bool hasPicture(const QImage &image);
