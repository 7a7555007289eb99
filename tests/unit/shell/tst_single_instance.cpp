#include <core/platform/link_listener.h>
#include <core/platform/single_instance_guard.h>
#include <main/app_entry.h>

#include <runtime/message_link.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUuid>
#include <QWindow>

using namespace selu;

namespace {

const char kLaunchLink[] = "seluvpn://activate?token=SELU-SECOND";

// A free loopback port for this run, so a real copy of the app on this
// machine is never disturbed.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlyOneGuardHoldsThePort()
    {
        const quint16 port = freePort();
        SingleInstanceGuard first(port);
        SingleInstanceGuard second(port);
        QVERIFY(first.acquire());
        QVERIFY(!second.acquire());
        QVERIFY(!second.isHeld());
        // Some other program holding the port has the same effect.
        QTcpServer stranger;
        QVERIFY(stranger.listen(QHostAddress::LocalHost));
        QVERIFY(!SingleInstanceGuard(stranger.serverPort()).acquire());
    }

    void aSecondCopyHandsOverItsLinkAndExitsWithoutStarting()
    {
        const quint16 port = freePort();
        SingleInstanceGuard running(port);
        QVERIFY(running.acquire());
        const QString socket = QStringLiteral("selu-test-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
        DesktopLinkListener runningListener({QStringLiteral("seluvpn")}, socket);
        QSignalSpy links(&runningListener, &LinkListener::linkReceived);

        runtime::MessageLink link;
        app::AppOptions options;
        options.instancePort = port;
        options.handoverSocket = socket;
        QElapsedTimer timer;
        timer.start();
        // This process's command line carries kLaunchLink (see main below).
        const int status = app::runApp(*qApp, link, options);
        QCOMPARE(status, 0);
        QVERIFY2(timer.elapsed() < 10'000, "the second copy must leave at once");
        // Nothing of the app was made: no window, no event loop left running.
        QVERIFY(QGuiApplication::topLevelWindows().isEmpty());

        // The running copy (here in the same thread, so it reads once this
        // one returned) receives the link.
        QTRY_COMPARE(links.size(), 1);
        QCOMPARE(links.at(0).at(0).toUrl(), QUrl(QString::fromLatin1(kLaunchLink)));
    }
};

int main(int argc, char *argv[])
{
    // The app sees a launch link on its command line; QtTest sees only its own options.
    QList<QByteArray> appArgs{QByteArray(argv[0]), QByteArray(kLaunchLink)};
    QList<char *> appArgv;
    for (QByteArray &a : appArgs)
        appArgv << a.data();
    int appArgc = static_cast<int>(appArgv.size());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(appArgc, appArgv.data());
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single_instance.moc"
