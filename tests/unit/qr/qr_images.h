#pragma once

// QR pictures drawn in the tests with ZXing's writer: single codes, several
// codes on one canvas, image files and camera frames in the layouts cameras
// deliver.

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QString>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace selu::test {

// What the pictures hold: a token, a token of the second prefix typed in
// lower case, and a web address that is no token.
inline const QString kToken = QStringLiteral("SELU-AB12-CD34-EF56");
inline const QString kLowerToken = QStringLiteral("quelt-9z8y-7x6w-5v4u");
inline const QString kWebAddress = QStringLiteral("https://seluvpn.com/download");

// A QR code of `text`, dark on white with a quiet zone, about `size` pixels wide.
inline QImage qrImage(const QString &text, int size = 240)
{
    const ZXing::BitMatrix bits =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(16).encode(text.toStdString(), size, size);
    QImage image(bits.width(), bits.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < bits.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < bits.width(); ++x)
            line[x] = bits.get(x, y) ? 0 : 255;
    }
    return image;
}

// A white canvas with each code drawn at its place.
inline QImage canvas(QSize size, const std::vector<std::pair<QImage, QPoint>> &codes)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (const auto &[code, at] : codes)
        painter.drawImage(at, code);
    return image;
}

// A camera frame of `format` showing the grayscale picture `luma` (even
// width and height): its Y samples for YUV layouts, grey pixels otherwise.
inline QVideoFrame frameOf(const QImage &luma, QVideoFrameFormat::PixelFormat format)
{
    const QImage gray = luma.convertToFormat(QImage::Format_Grayscale8);
    QVideoFrame frame(QVideoFrameFormat(gray.size(), format));
    if (!frame.map(QVideoFrame::WriteOnly))
        throw std::runtime_error("frame did not map");
    // Neutral chroma everywhere; the Y samples are written below.
    for (int plane = 0; plane < frame.planeCount(); ++plane)
        std::memset(frame.bits(plane), 128, static_cast<size_t>(frame.mappedBytes(plane)));
    const int stride = frame.bytesPerLine(0);
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *src = gray.constScanLine(y);
        uchar *dst = frame.bits(0) + static_cast<qsizetype>(y) * stride;
        for (int x = 0; x < gray.width(); ++x) {
            switch (format) {
            case QVideoFrameFormat::Format_YUYV:
                dst[2 * x] = src[x];
                break;
            case QVideoFrameFormat::Format_UYVY:
                dst[2 * x + 1] = src[x];
                break;
            case QVideoFrameFormat::Format_BGRA8888:
                dst[4 * x] = dst[4 * x + 1] = dst[4 * x + 2] = src[x];
                dst[4 * x + 3] = 255;
                break;
            default: // planar and semi-planar: plane 0 is Y
                dst[x] = src[x];
                break;
            }
        }
    }
    frame.unmap();
    return frame;
}

} // namespace selu::test
