#pragma once

#include <QByteArray>

namespace livesim {

// A real picture, different for every id: colours and shapes derive from the id.
// `format` is "JPG" or "PNG". Safe to call from any thread (no QGuiApplication needed).
QByteArray makePicture(qint64 id, int width, int height, const char *format);

} // namespace livesim
