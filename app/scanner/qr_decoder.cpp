#include "qr_decoder.h"

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRect>
#include <QVideoFrame>

#include <algorithm>
#include <cstring>
#include <vector>

namespace selu {

namespace {

struct Found {
    QString text;
    QRect box;
};

std::vector<Found> read(const QImage &gray)
{
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(gray.bytesPerLine()));
    const auto hints = ZXing::DecodeHints()
                           .setFormats(ZXing::BarcodeFormat::QRCode)
                           .setTryHarder(true)
                           .setTryRotate(true)
                           .setTryDownscale(true);
    std::vector<Found> found;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        int left = gray.width(), top = gray.height(), right = 0, bottom = 0;
        for (const auto &corner : result.position()) {
            left = std::min(left, corner.x);
            top = std::min(top, corner.y);
            right = std::max(right, corner.x);
            bottom = std::max(bottom, corner.y);
        }
        found.push_back({QString::fromStdString(result.text()), QRect(QPoint(left, top), QPoint(right, bottom))});
    }
    return found;
}

// Rows from top to bottom (a code whose top lies above the lowest edge of the
// row so far belongs to that row), then left to right within each row.
QStringList inReadingOrder(std::vector<Found> found)
{
    std::stable_sort(found.begin(), found.end(),
                     [](const Found &a, const Found &b) { return a.box.top() < b.box.top(); });
    QStringList texts;
    auto rowStart = found.begin();
    while (rowStart != found.end()) {
        int rowBottom = rowStart->box.bottom();
        auto rowEnd = std::next(rowStart);
        while (rowEnd != found.end() && rowEnd->box.top() <= rowBottom) {
            rowBottom = std::max(rowBottom, rowEnd->box.bottom());
            ++rowEnd;
        }
        std::stable_sort(rowStart, rowEnd, [](const Found &a, const Found &b) { return a.box.left() < b.box.left(); });
        for (auto it = rowStart; it != rowEnd; ++it)
            texts.append(it->text);
        rowStart = rowEnd;
    }
    return texts;
}

// Copies every `step`-th byte from `offset` of each row: the Y samples of a
// plane or of packed YUV.
QImage copyLuma(const uchar *bits, int bytesPerLine, int width, int height, int offset, int step)
{
    QImage out(width, height, QImage::Format_Grayscale8);
    if (out.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        const uchar *src = bits + static_cast<qsizetype>(y) * bytesPerLine + offset;
        uchar *dst = out.scanLine(y);
        if (step == 1) {
            std::memcpy(dst, src, static_cast<size_t>(width));
        } else {
            for (int x = 0; x < width; ++x)
                dst[x] = src[static_cast<qsizetype>(x) * step];
        }
    }
    return out;
}

} // namespace

QStringList QrDecoder::decode(const QImage &image)
{
    if (image.isNull())
        return {};
    QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<Found> found = read(gray);
    if (found.empty()) {
        // Some pages show their codes light on dark.
        gray.invertPixels();
        found = read(gray);
    }
    return inReadingOrder(std::move(found));
}

QrDecoder::FileResult QrDecoder::decodeFile(const QUrl &location)
{
    if (location.isLocalFile())
        return decodeFile(location.toLocalFile());
    if (location.scheme().isEmpty() && !location.path().isEmpty())
        return decodeFile(location.path(QUrl::FullyDecoded));
    return {{}, kNotLocalMessage};
}

QrDecoder::FileResult QrDecoder::decodeFile(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return {{}, kUnreadableMessage};
    if (info.size() > kMaxFileBytes)
        return {{}, kTooLargeMessage};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, kUnreadableMessage};

    const auto tooLarge = [](const QSize &size) {
        return size.width() > kMaxSide || size.height() > kMaxSide
            || static_cast<qint64>(size.width()) * size.height() > kMaxPixels;
    };
    QImageReader reader(&file);
    if (!reader.canRead())
        return {{}, kNotImageMessage};
    // Refuses the allocation before decoding when the header claims more.
    reader.setAllocationLimit(static_cast<int>(kMaxPixels * 4 / (1024 * 1024)) + 1);
    if (const QSize size = reader.size(); size.isValid() && tooLarge(size))
        return {{}, kTooLargeMessage};
    const QImage image = reader.read();
    if (image.isNull()) {
        return {{}, reader.error() == QImageReader::UnsupportedFormatError ? kNotImageMessage : kUnreadableMessage};
    }
    if (tooLarge(image.size()))
        return {{}, kTooLargeMessage};
    return {decode(image), {}};
}

QImage QrDecoder::luminance(const QVideoFrame &frame)
{
    if (!frame.isValid() || frame.width() <= 0 || frame.height() <= 0)
        return {};
    int offset = -1;
    int step = 1;
    switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YUV422P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_IMC1:
    case QVideoFrameFormat::Format_IMC2:
    case QVideoFrameFormat::Format_IMC3:
    case QVideoFrameFormat::Format_IMC4:
    case QVideoFrameFormat::Format_Y8:
        offset = 0;
        break;
    case QVideoFrameFormat::Format_YUYV:
        offset = 0;
        step = 2;
        break;
    case QVideoFrameFormat::Format_UYVY:
        offset = 1;
        step = 2;
        break;
    // 16-bit samples, little-endian, significant bits at the top: the high byte.
    case QVideoFrameFormat::Format_Y16:
    case QVideoFrameFormat::Format_P010:
    case QVideoFrameFormat::Format_P016:
        offset = 1;
        step = 2;
        break;
    default:
        break;
    }
    if (offset >= 0) {
        QVideoFrame mapped = frame;
        if (mapped.map(QVideoFrame::ReadOnly)) {
            QImage out;
            const int bytesPerLine = mapped.bytesPerLine(0);
            const qsizetype needed = static_cast<qsizetype>(frame.height() - 1) * bytesPerLine + offset
                                   + static_cast<qsizetype>(frame.width() - 1) * step + 1;
            if (mapped.bits(0) && bytesPerLine > 0 && mapped.mappedBytes(0) >= needed)
                out = copyLuma(mapped.bits(0), bytesPerLine, frame.width(), frame.height(), offset, step);
            mapped.unmap();
            if (!out.isNull())
                return out;
        }
    }
    // Colour frames and frames held by the graphics card: let Qt convert them.
    const QImage image = frame.toImage();
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace selu
