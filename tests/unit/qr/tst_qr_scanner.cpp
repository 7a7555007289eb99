#include "qr_images.h"

#include <core/platform/clock.h>
#include <scanner/qr_decoder.h>
#include <scanner/qr_scanner.h>

#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QMutex>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>

using namespace selu;
using namespace selu::test;

namespace {

// A frame decoder that holds each decode until the test lets it go, and
// records how many ran at once and on which threads.
struct HeldDecoder {
    QSemaphore permits;
    std::atomic<int> calls{0};
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    QMutex mutex;
    QSet<QThread *> threads;
    QStringList answer;

    static QrScanner::FrameDecoder on(const std::shared_ptr<HeldDecoder> &held)
    {
        return [held](const QImage &) {
            ++held->calls;
            const int now = ++held->running;
            int seen = held->maxRunning.load();
            while (now > seen && !held->maxRunning.compare_exchange_weak(seen, now)) {
            }
            {
                QMutexLocker lock(&held->mutex);
                held->threads.insert(QThread::currentThread());
            }
            held->permits.acquire();
            --held->running;
            QMutexLocker lock(&held->mutex);
            return held->answer;
        };
    }
    void release(const QStringList &codes)
    {
        {
            QMutexLocker lock(&mutex);
            answer = codes;
        }
        permits.release();
    }
};

QVideoFrame frameWith(const QString &text)
{
    return frameOf(canvas({320, 240}, {{qrImage(text, 200), {60, 20}}}), QVideoFrameFormat::Format_NV12);
}

} // namespace

class TestQrScanner : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<HeldDecoder> m_held;

private Q_SLOTS:
    void init() { m_held = std::make_shared<HeldDecoder>(); }
    void cleanup()
    {
        // Never leave a worker blocked behind a failed check.
        m_held->permits.release(100);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    void framesDecodeOneAtATimeOffTheUiThread()
    {
        ManualClock clock;
        QrScanner scanner;
        scanner.setClock(&clock);
        scanner.setFrameDecoder(HeldDecoder::on(m_held));
        QSignalSpy detected(&scanner, &QrScanner::codesDetected);
        QThread *reportedOn = nullptr;
        connect(&scanner, &QrScanner::codesDetected, this, [&reportedOn] { reportedOn = QThread::currentThread(); });
        const QVideoFrame frame = frameWith(kToken);

        scanner.handleFrame(frame);
        QCOMPARE(scanner.frameDecodeInFlight(), false); // not scanning yet

        scanner.start();
        scanner.handleFrame(frame);
        QVERIFY(scanner.frameDecodeInFlight());
        QTRY_COMPARE(m_held->running.load(), 1);
        // Frames that come while it runs are dropped, however late they come.
        for (int i = 0; i < 5; ++i) {
            clock.advance(300);
            scanner.handleFrame(frame);
        }
        QTest::qWait(50);
        QCOMPARE(m_held->calls.load(), 1);

        m_held->release({kToken});
        QTRY_COMPARE(detected.count(), 1);
        QCOMPARE(detected.at(0).at(0).toStringList(), QStringList{kToken});
        QCOMPARE(reportedOn, QThread::currentThread());
        QVERIFY(!m_held->threads.contains(QThread::currentThread()));
        QVERIFY(!scanner.frameDecodeInFlight());

        // A picture without codes reports nothing.
        scanner.handleFrame(frame);
        QTRY_COMPARE(m_held->calls.load(), 2);
        m_held->release({});
        QTRY_VERIFY(!scanner.frameDecodeInFlight());
        QTest::qWait(20);
        QCOMPARE(detected.count(), 1);

        // Decodes begin at most every kFrameIntervalMs.
        scanner.handleFrame(frame);
        QVERIFY(!scanner.frameDecodeInFlight());
        clock.advance(QrScanner::kFrameIntervalMs - 1);
        scanner.handleFrame(frame);
        QVERIFY(!scanner.frameDecodeInFlight());
        clock.advance(1);
        scanner.handleFrame(frame);
        QVERIFY(scanner.frameDecodeInFlight());
        m_held->release({kLowerToken});
        QTRY_COMPARE(detected.count(), 2);
        QCOMPARE(m_held->calls.load(), 3);
        QCOMPARE(m_held->maxRunning.load(), 1);
    }

    void stoppingDropsTheDecodeInFlight()
    {
        ManualClock clock;
        auto scanner = std::make_unique<QrScanner>();
        scanner->setClock(&clock);
        scanner->setFrameDecoder(HeldDecoder::on(m_held));
        QSignalSpy detected(scanner.get(), &QrScanner::codesDetected);
        const QVideoFrame frame = frameWith(kToken);

        scanner->start();
        scanner->handleFrame(frame);
        QTRY_COMPARE(m_held->running.load(), 1);
        scanner->stop();
        QCOMPARE(scanner->state(), QrScanner::Stopped);
        m_held->release({kToken});
        QTRY_VERIFY(!scanner->frameDecodeInFlight());
        QTest::qWait(20);
        QCOMPARE(detected.count(), 0);
        clock.advance(1000);
        scanner->handleFrame(frame);
        QCOMPARE(m_held->calls.load(), 1);

        // Scanning again reports again.
        scanner->start();
        scanner->handleFrame(frame);
        m_held->release({kToken});
        QTRY_COMPARE(detected.count(), 1);

        // A scanner that goes away mid-decode takes no harm from the late result.
        clock.advance(1000);
        scanner->handleFrame(frame);
        QTRY_COMPARE(m_held->running.load(), 1);
        scanner.reset();
        m_held->release({kToken});
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(20);
    }

    void cameraFrameWithACodeIsReported()
    {
        QrScanner scanner;
        QSignalSpy detected(&scanner, &QrScanner::codesDetected);
        scanner.start();
        scanner.handleFrame(frameWith(kLowerToken));
        QTRY_COMPARE(detected.count(), 1);
        const QStringList codes = detected.at(0).at(0).toStringList();
        QCOMPARE(codes, QStringList{kLowerToken});
        QCOMPARE(scanner.firstToken(codes), kLowerToken.toUpper());
        QCOMPARE(scanner.firstToken({kWebAddress}), QString());
    }

    // A chosen file: the codes through the same signal, or why there is no token.
    void chosenFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("error");

        const auto save = [this](const QString &name, const QImage &image) {
            const QString path = m_dir.filePath(name);
            if (!image.save(path))
                throw std::runtime_error("could not save " + path.toStdString());
            return path;
        };
        QTest::newRow("token") << save(QStringLiteral("token.png"), qrImage(kLowerToken)) << QStringList{kLowerToken}
                               << QString();
        QTest::newRow("web address: reported, but no token")
            << save(QStringLiteral("web.png"), qrImage(kWebAddress)) << QStringList{kWebAddress}
            << QrScanner::kNoTokenMessage;
        QTest::newRow("no code") << save(QStringLiteral("blank.png"), canvas({200, 200}, {})) << QStringList{}
                                 << QrScanner::kNoCodeMessage;
        const QString text = m_dir.filePath(QStringLiteral("token.txt"));
        QFile file(text);
        if (!file.open(QIODevice::WriteOnly) || file.write("SELU-AB12-CD34-EF56\n") <= 0)
            throw std::runtime_error("could not write token.txt");
        QTest::newRow("not an image") << text << QStringList{} << QrDecoder::kNotImageMessage;
    }
    void chosenFiles()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, codes);
        QFETCH(QString, error);
        QrScanner scanner;
        QSignalSpy detected(&scanner, &QrScanner::codesDetected);
        QSignalSpy busy(&scanner, &QrScanner::fileBusyChanged);

        scanner.decodeFile(QUrl::fromLocalFile(file));
        QVERIFY(scanner.fileBusy());
        QTRY_VERIFY(!scanner.fileBusy());
        QCOMPARE(busy.count(), 2);
        QCOMPARE(scanner.fileError(), error);
        QCOMPARE(detected.count(), codes.isEmpty() ? 0 : 1);
        if (!codes.isEmpty())
            QCOMPARE(detected.at(0).at(0).toStringList(), codes);
    }

    void newerFileSupersedesOneBeingRead()
    {
        QrScanner scanner;
        QSignalSpy detected(&scanner, &QrScanner::codesDetected);
        const QString first = m_dir.filePath(QStringLiteral("first.png"));
        const QString second = m_dir.filePath(QStringLiteral("second.png"));
        QVERIFY(qrImage(kWebAddress).save(first));
        QVERIFY(qrImage(kToken).save(second));

        scanner.decodeFile(QUrl::fromLocalFile(first));
        scanner.decodeFile(QUrl::fromLocalFile(second));
        QTRY_VERIFY(!scanner.fileBusy());
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(20);
        QCOMPARE(detected.count(), 1);
        QCOMPARE(detected.at(0).at(0).toStringList(), QStringList{kToken});
        QCOMPARE(scanner.fileError(), QString());
    }

    void withoutCameraSaysSo()
    {
        if (!QMediaDevices::videoInputs().isEmpty())
            QSKIP("this computer has a camera");
        QrScanner scanner;
        QSignalSpy changed(&scanner, &QrScanner::stateChanged);
        QCOMPARE(scanner.state(), QrScanner::Stopped);
        scanner.start();
        QCOMPARE(scanner.state(), QrScanner::NoCamera);
        scanner.stop();
        QCOMPARE(scanner.state(), QrScanner::Stopped);
        QCOMPARE(changed.count(), 2);
    }

    void cameraFailuresThatMeanRefusal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        QTest::newRow("device without permission")
            << QStringLiteral("Could not open device '/dev/video0' for reading and writing.: Permission denied")
            << int(QrScanner::AccessRefused);
        QTest::newRow("access not authorised") << QStringLiteral("Camera access not authorized")
                                               << int(QrScanner::AccessRefused);
        QTest::newRow("busy device") << QStringLiteral("Device '/dev/video0' is busy") << int(QrScanner::CameraError);
        QTest::newRow("stream failure") << QStringLiteral("Internal data stream error.")
                                        << int(QrScanner::CameraError);
    }
    void cameraFailuresThatMeanRefusal()
    {
        QFETCH(QString, text);
        QFETCH(int, state);
        QCOMPARE(int(QrScanner::stateForCameraError(text)), state);
    }
};

QTEST_MAIN(TestQrScanner)
#include "tst_qr_scanner.moc"
