#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>

class QVideoFrame;

namespace selu {

// Reads QR codes from pictures: camera frames and image files the user
// chooses or drops. Every function is safe to call from any thread, so the
// scanner runs them off the UI thread.
class QrDecoder final {
public:
    // Bounds on a chosen image, so that a huge or hostile file can neither
    // stall the scanner for long nor exhaust memory.
    static constexpr qint64 kMaxFileBytes = 20LL * 1024 * 1024;
    static constexpr int kMaxSide = 8000;
    static constexpr qint64 kMaxPixels = 40'000'000;

    // Texts the user sees when a chosen file gives no code.
    static inline const QString kNotLocalMessage = QStringLiteral("Only files on this computer can be scanned");
    static inline const QString kUnreadableMessage = QStringLiteral("Could not read this file");
    static inline const QString kNotImageMessage = QStringLiteral("This file is not an image");
    static inline const QString kTooLargeMessage = QStringLiteral("This image is too large to scan");

    // The texts of every QR code in the picture, in reading order: rows from
    // top to bottom, left to right within a row. Light codes on a dark
    // background are read too. Empty when there is none.
    [[nodiscard]] static QStringList decode(const QImage &image);

    struct FileResult {
        QStringList codes;
        // Why the file gave nothing to decode; empty when it was read (even
        // when it holds no code).
        QString error;
    };
    // Reads a local image file, given as a path or a file URL, within the
    // bounds above, and decodes it.
    [[nodiscard]] static FileResult decodeFile(const QUrl &location);
    [[nodiscard]] static FileResult decodeFile(const QString &path);

    // The frame's brightness, one byte a pixel: the Y plane itself for YUV
    // frames (no colour conversion), a converted copy otherwise. Null when
    // the frame cannot be read.
    [[nodiscard]] static QImage luminance(const QVideoFrame &frame);
};

} // namespace selu
