#include "qr_images.h"

#include <core/models/token_format.h>
#include <scanner/qr_decoder.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

using namespace selu;
using namespace selu::test;

namespace {

QString pick(const QStringList &codes)
{
    return TokenFormat::firstToken(codes).value_or(QString());
}

} // namespace

class TestQrDecoder : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/qr decoder XXXXXX")};

    QString write(const QString &name, const QImage &image, const char *format = "PNG")
    {
        const QString path = m_dir.filePath(name);
        if (!image.save(path, format))
            throw std::runtime_error("could not save " + path.toStdString());
        return path;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // What each picture holds, in reading order, and the token the screen takes from it.
    void readsCodesFromPictures_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("token");

        QTest::newRow("token") << qrImage(kToken) << QStringList{kToken} << kToken;
        QTest::newRow("lower-case token is upper-cased by the pick")
            << qrImage(kLowerToken) << QStringList{kLowerToken} << kLowerToken.toUpper();
        QTest::newRow("web address is no token") << qrImage(kWebAddress) << QStringList{kWebAddress} << QString();
        QImage inverted = qrImage(kToken);
        inverted.invertPixels();
        QTest::newRow("light code on a dark page") << inverted << QStringList{kToken} << kToken;
        QImage coloured(qrImage(kToken).size(), QImage::Format_RGB32);
        {
            const QImage code = qrImage(kToken);
            for (int y = 0; y < code.height(); ++y) {
                for (int x = 0; x < code.width(); ++x)
                    coloured.setPixelColor(x, y, code.pixelColor(x, y).lightness() < 128 ? QColor("#0B3D2E")
                                                                                           : QColor("#F7E9A0"));
            }
        }
        QTest::newRow("dark green on yellow") << coloured << QStringList{kToken} << kToken;
        QTest::newRow("turned a quarter and small in a large picture")
            << canvas({1280, 720}, {{qrImage(kToken, 200).transformed(QTransform().rotate(90)), {900, 400}}})
            << QStringList{kToken} << kToken;
        QImage noise(400, 400, QImage::Format_Grayscale8);
        for (int y = 0; y < noise.height(); ++y) {
            for (int x = 0; x < noise.width(); ++x)
                noise.scanLine(y)[x] = static_cast<uchar>((x * 7919 + y * 104729) % 251);
        }
        QTest::newRow("no code") << noise << QStringList{} << QString();
        // Placed out of reading order on purpose: top right, bottom left, top left.
        QTest::newRow("several codes in reading order")
            << canvas({900, 700}, {{qrImage(kToken, 240), {560, 40}},
                                   {qrImage(kLowerToken, 240), {40, 400}},
                                   {qrImage(kWebAddress, 240), {40, 60}}})
            << QStringList{kWebAddress, kToken, kLowerToken} << kToken;
    }
    void readsCodesFromPictures()
    {
        QFETCH(QImage, image);
        QFETCH(QStringList, codes);
        QFETCH(QString, token);
        const QStringList found = QrDecoder::decode(image);
        QCOMPARE(found, codes);
        QCOMPARE(pick(found), token);
    }

    void nullPictureHoldsNothing() { QCOMPARE(QrDecoder::decode(QImage()), QStringList()); }

    // Files by path and by file URL, and what is refused with which message.
    void readsImageFiles_data()
    {
        QTest::addColumn<QUrl>("location");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("error");

        const QString png = write(QStringLiteral("token.png"), qrImage(kToken));
        QTest::newRow("png by path") << QUrl(png) << QStringList{kToken} << QString();
        QTest::newRow("png by file URL, space in the folder")
            << QUrl::fromLocalFile(png) << QStringList{kToken} << QString();
        QTest::newRow("jpeg") << QUrl::fromLocalFile(write(QStringLiteral("token.jpg"), qrImage(kToken, 320), "JPG"))
                              << QStringList{kToken} << QString();
        QTest::newRow("image without a code")
            << QUrl::fromLocalFile(write(QStringLiteral("blank.png"), canvas({300, 300}, {}))) << QStringList{}
            << QString();

        const QString text = m_dir.filePath(QStringLiteral("notes.png"));
        QFile file(text);
        if (!file.open(QIODevice::WriteOnly) || file.write("SELU-AB12-CD34-EF56 is not a picture\n") <= 0)
            throw std::runtime_error("could not write notes.png");
        file.close();
        QTest::newRow("text named like an image") << QUrl::fromLocalFile(text) << QStringList{}
                                                  << QrDecoder::kNotImageMessage;
        QTest::newRow("missing file") << QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("gone.png")))
                                      << QStringList{} << QrDecoder::kUnreadableMessage;
        QTest::newRow("folder") << QUrl::fromLocalFile(m_dir.path()) << QStringList{}
                                << QrDecoder::kUnreadableMessage;
        QTest::newRow("web address") << QUrl(QStringLiteral("https://seluvpn.com/token.png")) << QStringList{}
                                     << QrDecoder::kNotLocalMessage;

        const QString big = m_dir.filePath(QStringLiteral("big.png"));
        QFile bigFile(big);
        if (!bigFile.open(QIODevice::WriteOnly) || !bigFile.resize(QrDecoder::kMaxFileBytes + 1))
            throw std::runtime_error("could not write big.png");
        bigFile.close();
        QTest::newRow("file over the size bound") << QUrl::fromLocalFile(big) << QStringList{}
                                                  << QrDecoder::kTooLargeMessage;
        QImage wide(QrDecoder::kMaxSide + 1, 8, QImage::Format_Grayscale8);
        wide.fill(255);
        QTest::newRow("wider than the side bound")
            << QUrl::fromLocalFile(write(QStringLiteral("wide.png"), wide)) << QStringList{}
            << QrDecoder::kTooLargeMessage;
        QImage vast(7000, 7000, QImage::Format_Grayscale8);
        vast.fill(255);
        QTest::newRow("more pixels than the bound")
            << QUrl::fromLocalFile(write(QStringLiteral("vast.png"), vast)) << QStringList{}
            << QrDecoder::kTooLargeMessage;
    }
    void readsImageFiles()
    {
        QFETCH(QUrl, location);
        QFETCH(QStringList, codes);
        QFETCH(QString, error);
        const QrDecoder::FileResult result = QrDecoder::decodeFile(location);
        QCOMPARE(result.error, error);
        QCOMPARE(result.codes, codes);
    }

    // Camera frames in the layouts cameras deliver: the brightness handed to
    // the decoder is the picture itself, and its code reads.
    void readsCameraFrames_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("NV12") << int(QVideoFrameFormat::Format_NV12);
        QTest::newRow("YUV420P") << int(QVideoFrameFormat::Format_YUV420P);
        QTest::newRow("YUYV") << int(QVideoFrameFormat::Format_YUYV);
        QTest::newRow("UYVY") << int(QVideoFrameFormat::Format_UYVY);
        QTest::newRow("BGRA8888") << int(QVideoFrameFormat::Format_BGRA8888);
    }
    void readsCameraFrames()
    {
        QFETCH(int, format);
        const QImage picture =
            canvas({640, 480}, {{qrImage(kLowerToken, 260), {300, 120}}}).convertToFormat(QImage::Format_Grayscale8);
        const QVideoFrame frame = frameOf(picture, QVideoFrameFormat::PixelFormat(format));
        const QImage luma = QrDecoder::luminance(frame);
        QCOMPARE(luma.format(), QImage::Format_Grayscale8);
        QCOMPARE(luma, picture);
        QCOMPARE(QrDecoder::decode(luma), QStringList{kLowerToken});
    }

    void invalidFrameGivesNoPicture() { QVERIFY(QrDecoder::luminance(QVideoFrame()).isNull()); }
};

QTEST_MAIN(TestQrDecoder)
#include "tst_qr_decoder.moc"
