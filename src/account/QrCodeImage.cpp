/*
 * Encodes the text with libqrencode and paints each dark module as a filled square on a white
 * image; light modules and the border are simply left unpainted.
 */
#include "account/QrCodeImage.h"

#include <QPainter>
#include <qrencode.h>

#include <memory>

namespace account {

namespace {

constexpr int kQuietModules = 4;

} // namespace

QImage qrCodeImage(const QByteArray &text, int moduleSize)
{
    // The encoder takes a C string and would silently cut the text at a NUL byte.
    if (text.isEmpty() || text.contains('\0') || moduleSize < 1)
        return {};
    // Version 0 lets the library choose the smallest size that fits.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code)
        return {};
    const int modules = code->width + 2 * kQuietModules;
    QImage image(modules * moduleSize, modules * moduleSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // data holds one byte per module, row by row, and only its lowest bit tells dark from light.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                painter.fillRect((x + kQuietModules) * moduleSize, (y + kQuietModules) * moduleSize,
                                 moduleSize, moduleSize, Qt::black);
    return image;
}

} // namespace account
