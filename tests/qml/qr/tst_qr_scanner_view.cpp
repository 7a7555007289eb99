// The QR scanner view on its own in a window of the app's size, offscreen:
// what it shows without a camera, files chosen or dropped, closing, the
// keyboard and screen-reader path, and its pictures.

#include "../../unit/qr/qr_images.h"

#include <scanner/qr_scanner.h>
#include <core/providers/state_container.h>
#include <main/qml_setup.h>
#include <runtime/message_link.h>

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace selu;
using namespace selu::test;

namespace {

class ViewFixture {
public:
    explicit ViewFixture(const QString &theme = QStringLiteral("light"))
        : container(link)
    {
        app::prepareEngine(engine, container);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import QtQuick.Window
            import Selu
            import Selu.Scanner
            Window {
                width: 420
                height: 760
                color: AppTheme.colors.background
                property alias view: scannerView
                QrScannerView { id: scannerView; anchors.fill: parent }
            })",
                          QUrl(QStringLiteral("qrc:/qr-view-test/Host.qml")));
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!window)
            throw std::runtime_error(component.errorString().toStdString());
        QQmlExpression themeOf(qmlContext(window.get()), window.get(), QStringLiteral("AppTheme"));
        QObject *appTheme = themeOf.evaluate().value<QObject *>();
        if (!appTheme)
            throw std::runtime_error("AppTheme not reachable");
        appTheme->setProperty("animationMs", 0);
        appTheme->setProperty("mode", theme);
        view = window->property("view").value<QQuickItem *>();
        scanner = find<QrScanner>(QStringLiteral("qrScanner"));
        if (!view || !scanner)
            throw std::runtime_error("scanner view incomplete");
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            throw std::runtime_error("window not exposed");
        QTest::qWait(50);
    }

    template<typename T = QObject>
    T *find(const QString &name) const
    {
        return view->findChild<T *>(name);
    }
    QString text(const QString &name) const { return find(name)->property("text").toString(); }
    bool visible(const QString &name) const
    {
        auto *item = find<QQuickItem>(name);
        return item && item->isVisible();
    }

    void click(const QString &name)
    {
        auto *item = find<QQuickItem>(name);
        if (!item)
            throw std::runtime_error(("no item " + name).toStdString());
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // A file dragged from the desktop and dropped in the middle of the view.
    void drop(const QUrl &url)
    {
        QMimeData mime;
        mime.setUrls({url});
        const QPoint at(window->width() / 2, window->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &move);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &dropped);
    }

    runtime::MessageLink link;
    StateContainer container;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem *view = nullptr;
    QrScanner *scanner = nullptr;
};

bool hasCamera()
{
    return !QMediaDevices::videoInputs().isEmpty();
}

} // namespace

class TestQrScannerView : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_shots;

    QUrl imageFile(const QString &name, const QString &text)
    {
        const QString path = m_dir.filePath(name);
        if (!qrImage(text).save(path))
            throw std::runtime_error("could not save " + path.toStdString());
        return QUrl::fromLocalFile(path);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_shots = qEnvironmentVariable("SELU_SCREENSHOT_DIR");
        if (m_shots.isEmpty())
            m_shots = m_dir.path();
        QVERIFY(QDir().mkpath(m_shots));
    }

    void withoutCameraShowsTheMessageInPlaceOfThePicture()
    {
        if (hasCamera())
            QSKIP("this computer has a camera");
        ViewFixture f;
        QTRY_COMPARE(f.scanner->state(), QrScanner::NoCamera);
        QVERIFY(f.visible(QStringLiteral("qrCameraMessage")));
        QCOMPARE(f.text(QStringLiteral("qrCameraMessageText")), QStringLiteral("No camera found"));
        QVERIFY(!f.visible(QStringLiteral("qrVideoOutput")));
        QVERIFY(!f.visible(QStringLiteral("qrFrame")));
        QCOMPARE(f.text(QStringLiteral("qrScannerTitle")), QStringLiteral("Scan QR Code"));
        QCOMPARE(f.text(QStringLiteral("qrScannerHint")), QStringLiteral("Point at a Selu VPN token QR code"));
        QVERIFY(f.visible(QStringLiteral("qrChooseFile")));
        QVERIFY(f.find(QStringLiteral("qrChooseFile"))->property("enabled").toBool());
    }

    // Frames reaching the view's picture, as a camera sends them: codes
    // without a token change nothing, the first token ends scanning.
    void cameraPictureWithATokenEndsScanning()
    {
        ViewFixture f;
        QSignalSpy scanned(f.view, SIGNAL(tokenScanned(QString)));
        QSignalSpy detected(f.scanner, &QrScanner::codesDetected);
        QVideoSink *sink = f.scanner->videoSink();
        QVERIFY(sink);
        QCOMPARE(sink, f.find(QStringLiteral("qrVideoOutput"))->property("videoSink").value<QVideoSink *>());
        // A new frame every 40 ms, as a camera sends them, until `until` holds.
        const auto showFor = [&](const QString &text, const std::function<bool()> &until, int atMostMs = 5000) {
            const QImage picture = canvas({640, 480}, {{qrImage(text, 260), {190, 110}}});
            QElapsedTimer timer;
            timer.start();
            while (!until() && timer.elapsed() < atMostMs) {
                sink->setVideoFrame(frameOf(picture, QVideoFrameFormat::Format_NV12));
                QTest::qWait(40);
            }
        };
        const QrScanner::State before = f.scanner->state();

        showFor(kWebAddress, [&] { return detected.count() >= 2; });
        QVERIFY(detected.count() >= 2);
        QCOMPARE(scanned.count(), 0);
        QCOMPARE(f.scanner->state(), before);

        showFor(kLowerToken, [&] { return scanned.count() > 0; });
        QCOMPARE(scanned.count(), 1);
        QCOMPARE(scanned.at(0).at(0).toString(), kLowerToken.toUpper());
        QCOMPARE(f.scanner->state(), QrScanner::Stopped);
        // The camera is off: frames still arriving are not decoded.
        const int seen = detected.count();
        showFor(kToken, [] { return false; }, 4 * QrScanner::kFrameIntervalMs);
        QCOMPARE(detected.count(), seen);
        QCOMPARE(scanned.count(), 1);
    }

    void chosenFileGivesTheUpperCasedTokenOnce()
    {
        ViewFixture f;
        QSignalSpy scanned(f.view, SIGNAL(tokenScanned(QString)));
        QObject *dialog = f.find(QStringLiteral("qrFileDialog"));
        QVERIFY(dialog);

        // What the user would pick: the dialog opens on it, and they accept.
        const QUrl picked = imageFile(QStringLiteral("lower.png"), kLowerToken);
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(m_dir.path()));
        dialog->setProperty("selectedFile", picked);
        f.click(QStringLiteral("qrChooseFile"));
        QTRY_VERIFY(dialog->property("visible").toBool());
        QVERIFY(dialog->property("nameFilters").toStringList().join(QLatin1Char(' ')).contains(QStringLiteral("*.png")));
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
        QCOMPARE(dialog->property("selectedFile").toUrl(), picked);

        QTRY_COMPARE(scanned.count(), 1);
        QCOMPARE(scanned.at(0).at(0).toString(), kLowerToken.toUpper());
        // Scanning has ended: the camera is released and later codes change nothing.
        QCOMPARE(f.scanner->state(), QrScanner::Stopped);
        f.scanner->decodeFile(imageFile(QStringLiteral("token.png"), kToken));
        QTRY_VERIFY(!f.scanner->fileBusy());
        QTest::qWait(20);
        QCOMPARE(scanned.count(), 1);
    }

    void droppedFilesWithAndWithoutAToken()
    {
        ViewFixture f;
        QSignalSpy scanned(f.view, SIGNAL(tokenScanned(QString)));
        QSignalSpy closed(f.view, SIGNAL(closed()));
        const QrScanner::State before = f.scanner->state();

        f.drop(imageFile(QStringLiteral("web.png"), kWebAddress));
        QTRY_COMPARE(f.text(QStringLiteral("qrFileError")), QrScanner::kNoTokenMessage);
        QVERIFY(f.visible(QStringLiteral("qrFileError")));
        QCOMPARE(scanned.count(), 0);
        QCOMPARE(f.scanner->state(), before); // scanning goes on

        f.drop(imageFile(QStringLiteral("lower.png"), kLowerToken));
        QTRY_COMPARE(scanned.count(), 1);
        QCOMPARE(scanned.at(0).at(0).toString(), kLowerToken.toUpper());
        QVERIFY(!f.visible(QStringLiteral("qrFileError")));
        QCOMPARE(closed.count(), 0);
    }

    void closes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << QStringLiteral("click");
        QTest::newRow("Esc") << QStringLiteral("escape");
        QTest::newRow("Space on the focused close button") << QStringLiteral("space");
        QTest::newRow("Enter on the focused close button") << QStringLiteral("enter");
    }
    void closes()
    {
        QFETCH(QString, how);
        ViewFixture f;
        QSignalSpy closed(f.view, SIGNAL(closed()));
        QSignalSpy scanned(f.view, SIGNAL(tokenScanned(QString)));
        if (how == QLatin1String("click")) {
            f.click(QStringLiteral("qrScannerClose"));
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(f.window.get(), Qt::Key_Escape);
        } else {
            QTest::keyClick(f.window.get(), Qt::Key_Tab);
            QTRY_COMPARE(f.window->activeFocusItem(), f.find<QQuickItem>(QStringLiteral("qrScannerClose")));
            QTest::keyClick(f.window.get(), how == QLatin1String("space") ? Qt::Key_Space : Qt::Key_Return);
        }
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(scanned.count(), 0);
        QCOMPARE(f.scanner->state(), QrScanner::Stopped);
    }

    // Tab walks every control, each named for screen readers as it reads.
    void keyboardReachesEveryControlByName()
    {
        ViewFixture f;
        QStringList names;
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(f.window.get(), Qt::Key_Tab);
            QQuickItem *focused = f.window->activeFocusItem();
            QVERIFY(focused);
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focused);
            QVERIFY(accessible);
            QCOMPARE(accessible->role(), QAccessible::Button);
            names.append(accessible->text(QAccessible::Name));
        }
        QCOMPARE(names, (QStringList{QStringLiteral("Close"), QStringLiteral("Choose an image file"),
                                     QStringLiteral("Close")}));
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }
    void pictures()
    {
        if (hasCamera())
            QSKIP("this computer has a camera; the pictures show the view without one");
        QFETCH(QString, theme);
        ViewFixture f(theme);
        QTRY_COMPARE(f.scanner->state(), QrScanner::NoCamera);
        // No pointer resting on a control.
        QTest::mouseMove(f.window.get(), QPoint(210, 560));
        QTest::qWait(150);
        const QString file = QDir(m_shots).filePath(QStringLiteral("qr-scanner-%1.png").arg(theme));
        QVERIFY2(f.window->grabWindow().save(file, "PNG"), qPrintable(file));
        QCOMPARE(QImage(file).size(), QSize(420, 760));
    }
};

QTEST_MAIN(TestQrScannerView)
#include "tst_qr_scanner_view.moc"
