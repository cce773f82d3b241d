#pragma once

#include <QByteArray>
#include <QImage>

namespace account {

// The QR code of a text: dark modules of moduleSize pixels on white, with the quiet zone of
// four modules that readers need around it. A null image when the text does not fit a code.
QImage qrCodeImage(const QByteArray &text, int moduleSize);

} // namespace account
