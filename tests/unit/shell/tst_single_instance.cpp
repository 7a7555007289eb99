#include <core/platform/instance_socket.h>
#include <main/app_entry.h>

#include <runtime/message_link.h>

#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace selu;

namespace {

const char kLaunchLink[] = "seluvpn://activate?token=SELU-SECOND";
// An unprivileged account for the tests that run as root.
constexpr uid_t kOtherUid = 65534;

mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

void makeDir(const QString &path, mode_t mode)
{
    QVERIFY(QDir().mkpath(path));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// The requests a server saw, from whichever thread it runs on.
struct Seen {
    QMutex mutex;
    QList<QJsonObject> requests;
    int count()
    {
        QMutexLocker lock(&mutex);
        return int(requests.size());
    }
};

QCoro::Task<QJsonObject> acceptAndRecord(QJsonObject request, Seen *seen)
{
    {
        QMutexLocker lock(&seen->mutex);
        seen->requests.append(request);
    }
    co_return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("echo"), request}};
}

// Binds a Unix socket at `path` and closes it without removing the file, as
// a copy that was killed leaves it.
void leaveDeadSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(path));
}

// Runs `child` in a forked process as the unprivileged account and returns
// its pid. The child makes system calls only and ends with _exit.
template<typename F>
pid_t forkAsOtherAccount(F child)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20); // never outlive the test
        if (::setgid(kOtherUid) != 0 || ::setuid(kOtherUid) != 0)
            ::_exit(90);
        ::_exit(child());
    }
    return pid;
}

int waitForChild(pid_t pid)
{
    int status = 0;
    QElapsedTimer timer;
    timer.start();
    while (::waitpid(pid, &status, WNOHANG) == 0 && timer.elapsed() < 20000)
        QTest::qWait(20);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsAPrivateFolderOfThisAccount()
    {
        QTemporaryDir root;
        const uid_t me = ::getuid();
        const QString runtime = root.filePath(QStringLiteral("run"));
        const QString temp = root.filePath(QStringLiteral("tmp"));
        const QString own = temp + QStringLiteral("/seluvpn-%1").arg(me);
        makeDir(runtime, 0700);
        makeDir(temp, 01777);

        // The runtime folder itself when it is private.
        InstancePlace place = instancePlace(runtime, temp, me);
        QCOMPARE(place.directory, runtime);
        QCOMPARE(place.socketPath(), runtime + QStringLiteral("/seluvpn.sock"));

        // Unset, relative, open to others, or of another account: a 0700
        // folder of our own in the temporary folder.
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0755), 0);
        for (const QString &candidate : {QString(), QStringLiteral("run"), runtime}) {
            place = instancePlace(candidate, temp, me);
            QCOMPARE(place.directory, own);
            QCOMPARE(modeOf(own), mode_t(0700));
        }
        // Our own folder left open is tightened.
        QCOMPARE(::chmod(QFile::encodeName(own).constData(), 0755), 0);
        QCOMPARE(instancePlace(QString(), temp, me).directory, own);
        QCOMPARE(modeOf(own), mode_t(0700));

        // Seen from another account, every one of these belongs to someone
        // else: nothing is taken, and the reason names the folders.
        makeDir(temp + QStringLiteral("/seluvpn-%1").arg(me + 1), 0700);
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        place = instancePlace(runtime, temp, me + 1);
        QVERIFY(place.directory.isEmpty());
        QVERIFY2(place.error.contains(runtime) && place.error.contains(QStringLiteral("another account")),
                 qPrintable(place.error));

        // A link planted where our folder belongs is refused, even one that
        // points at a private folder of ours.
        QVERIFY(QDir(own).removeRecursively());
        QVERIFY(QFile::link(runtime, own));
        place = instancePlace(QString(), temp, me);
        QVERIFY(place.directory.isEmpty());
        QVERIFY2(place.error.contains(QStringLiteral("symbolic link")), qPrintable(place.error));
        // No fallback without a temporary folder (an explicit folder only).
        QVERIFY(instancePlace(root.filePath(QStringLiteral("missing")), QString(), me).directory.isEmpty());
    }

    void theFirstCopyServesAndTheNextOnesHandOver()
    {
        QTemporaryDir root;
        const InstancePlace place{root.path(), {}};
        // The port the app once held means nothing now.
        QTcpServer oldPort;
        (void)oldPort.listen(QHostAddress::LocalHost, 47615);

        InstanceSocket first(place);
        Seen seen;
        first.setHandler([&seen](QJsonObject request) { return acceptAndRecord(std::move(request), &seen); });
        QCOMPARE(first.claim(), InstanceSocket::Role::First);
        QVERIFY(first.isServing());
        QCOMPARE(modeOf(place.socketPath()) & 077, mode_t(0));
        QCOMPARE(InstanceSocket(place).claim(), InstanceSocket::Role::Running);

        // The client blocks; the server answers from this thread's event loop.
        std::optional<QJsonObject> answer;
        QString error;
        std::atomic_bool done = false;
        std::thread client([&] {
            answer = InstanceSocket::request(place.socketPath(),
                                             QJsonObject{{QStringLiteral("command"), QStringLiteral("status")}}, &error);
            done = true;
        });
        QTRY_VERIFY(done.load());
        client.join();
        QVERIFY2(answer.has_value(), qPrintable(error));
        QCOMPARE(answer->value(QStringLiteral("ok")).toBool(), true);
        QCOMPARE(answer->value(QStringLiteral("echo")).toObject().value(QStringLiteral("command")).toString(),
                 QStringLiteral("status"));
        QCOMPARE(seen.count(), 1);
    }

    void aDeadCopysSocketIsReplacedAndNotWaitedOnForever()
    {
        QTemporaryDir root;
        const InstancePlace place{root.path(), {}};
        leaveDeadSocket(place.socketPath());
        QString error;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!InstanceSocket::request(place.socketPath(), {}, &error, 300, 300));
        QVERIFY(timer.elapsed() < 3000);
        QVERIFY2(error.contains(QStringLiteral("nobody answers")), qPrintable(error));

        InstanceSocket first(place);
        QCOMPARE(first.claim(), InstanceSocket::Role::First);
        QVERIFY(first.isServing());
    }

    // Both ends refuse a peer of another account: the running copy does not
    // read its request, and a second copy sends nothing (its link carries a
    // token) to a socket that another account serves.
    void refusesAPeerOfAnotherAccount()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to act as a second account");
        QTemporaryDir root;
        QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0711), 0);
        const QString open = root.filePath(QStringLiteral("open"));
        makeDir(open, 0777);

        // A stranger connects to the running copy.
        const InstancePlace place{open, {}};
        InstanceSocket first(place);
        Seen seen;
        first.setHandler([&seen](QJsonObject request) { return acceptAndRecord(std::move(request), &seen); });
        QCOMPARE(first.claim(), InstanceSocket::Role::First);
        QCOMPARE(::chmod(QFile::encodeName(place.socketPath()).constData(), 0777), 0);
        const QByteArray socketPath = QFile::encodeName(place.socketPath());
        const pid_t stranger = forkAsOtherAccount([&socketPath] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr {};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path, socketPath.constData(), size_t(socketPath.size()));
            if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
                return 91;
            const char request[] = "{\"command\":\"show\"}\n";
            (void)::write(fd, request, sizeof request - 1);
            char buffer[64];
            pollfd p {fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return 92; // neither closed nor answered
            return ::read(fd, buffer, sizeof buffer) > 0 ? 1 : 0;
        });
        QCOMPARE(waitForChild(stranger), 0);
        QCOMPARE(seen.count(), 0);

        // A stranger serves the socket a second copy would write its link to.
        const QByteArray planted = QFile::encodeName(open + QStringLiteral("/planted.sock"));
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t server = forkAsOtherAccount([&planted, &ready] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr {};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path, planted.constData(), size_t(planted.size()));
            if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0)
                return 91;
            (void)::write(ready[1], "r", 1);
            const int peer = ::accept(fd, nullptr, nullptr);
            char buffer[256];
            pollfd p {peer, POLLIN, 0};
            if (::poll(&p, 1, 3000) <= 0)
                return 0; // nothing came
            return ::read(peer, buffer, sizeof buffer) > 0 ? 1 : 0;
        });
        ::close(ready[1]);
        char byte = 0;
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
        ::close(ready[0]);
        QString error;
        const auto answer = InstanceSocket::request(
            QString::fromLocal8Bit(planted),
            QJsonObject{{QStringLiteral("command"), QStringLiteral("open")}, {QStringLiteral("link"), QString::fromLatin1(kLaunchLink)}},
            &error, 1000, 1000);
        QVERIFY(!answer.has_value());
        QVERIFY2(error.contains(QStringLiteral("another account")), qPrintable(error));
        QCOMPARE(waitForChild(server), 0);
    }

    void aSecondCopyHandsOverItsLinkAndExitsWithoutStarting()
    {
        QTemporaryDir root;
        const InstancePlace place{root.path(), {}};
        // The running copy answers from a thread of its own while this one
        // blocks in the second copy's start.
        QThread thread;
        thread.start();
        auto *running = new InstanceSocket(place);
        running->moveToThread(&thread);
        Seen seen;
        running->setHandler([&seen](QJsonObject request) { return acceptAndRecord(std::move(request), &seen); });
        InstanceSocket::Role role = InstanceSocket::Role::Alone;
        QMetaObject::invokeMethod(running, [&] { role = running->claim(); }, Qt::BlockingQueuedConnection);
        QCOMPARE(role, InstanceSocket::Role::First);

        runtime::MessageLink link;
        app::AppOptions options;
        options.instanceDirectory = place.directory;
        QElapsedTimer timer;
        timer.start();
        // This process's command line carries kLaunchLink (see main below).
        const int status = app::runApp(*qApp, link, options);
        QCOMPARE(status, 0);
        QVERIFY2(timer.elapsed() < 10'000, "the second copy must leave at once");
        // Nothing of the app was made: no window, no event loop left running.
        QVERIFY(QGuiApplication::topLevelWindows().isEmpty());
        QCOMPARE(seen.count(), 1);
        QCOMPARE(seen.requests.at(0).value(QStringLiteral("command")).toString(), QStringLiteral("open"));
        QCOMPARE(seen.requests.at(0).value(QStringLiteral("link")).toString(), QString::fromLatin1(kLaunchLink));

        QMetaObject::invokeMethod(running, [running] { delete running; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    // A copy that holds the lock but does not answer: the new start says so
    // and fails rather than leaving in silence.
    void aSilentRunningCopyIsReported()
    {
        QTemporaryDir root;
        const InstancePlace place{root.path(), {}};
        const int lock = ::open(QFile::encodeName(place.lockPath()).constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(lock >= 0);
        QCOMPARE(::flock(lock, LOCK_EX | LOCK_NB), 0);

        runtime::MessageLink link;
        app::AppOptions options;
        options.instanceDirectory = place.directory;
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("already runs for this account but did not take")));
        QCOMPARE(app::runApp(*qApp, link, options), 1);
        QVERIFY(QGuiApplication::topLevelWindows().isEmpty());
        ::close(lock);
    }

    // A start at login (the autostart entry's variable) shows no window; the
    // variable is not passed on to what the app starts.
    void aStartAtLoginShowsOnlyTheTray()
    {
        QTemporaryDir root;
        runtime::MessageLink link;
        app::AppOptions options;
        options.instanceDirectory = root.path();
        qputenv("SELUVPN_START_HIDDEN", "1");
        bool shown = true;
        bool passedOn = true;
        QTimer::singleShot(1500, qApp, [&] {
            shown = false;
            for (QWindow *window : QGuiApplication::topLevelWindows())
                shown = shown || window->isVisible();
            passedOn = qEnvironmentVariableIsSet("SELUVPN_START_HIDDEN");
            QCoreApplication::exit(0);
        });
        QCOMPARE(app::runApp(*qApp, link, options), 0);
        QVERIFY(!shown);
        QVERIFY(!passedOn);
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
    QGuiApplication app(appArgc, appArgv.data());
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single_instance.moc"
