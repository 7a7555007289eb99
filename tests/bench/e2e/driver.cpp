// selu-bench-driver: the measuring half of the end-to-end benchmarks.
//   selu-bench-driver connect-times SOCKET N   presses the connection button N
//       times through the app's automation socket and prints "connect_ms <ms>"
//       from each press to "YOU ARE CONNECTED". One socket connection polled
//       every 10 ms, so that starting a client per poll does not blur the figure.
//   selu-bench-driver cpu-ns PID               the CPU time the process PID has
//       used so far, in nanoseconds, threads that have ended included.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QThread>

#include <cstdio>
#include <ctime>
#include <optional>

#include <sys/types.h>

namespace {

constexpr int kPollMs = 10;
constexpr qint64 kStateTimeoutMs = 90'000;
// Between cycles, so that a disconnect's clean-up and the backend's session
// bookkeeping have finished before the next press.
constexpr int kSettleMs = 2000;

const char *const kConnected = "YOU ARE CONNECTED";
const char *const kDisconnected = "NOT CONNECTED";

class Link {
public:
    bool open(const QString &path)
    {
        m_socket.connectToServer(path);
        return m_socket.waitForConnected(5000);
    }

    std::optional<QJsonObject> send(const QJsonObject &command)
    {
        m_socket.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        m_socket.flush();
        while (!m_socket.canReadLine()) {
            if (!m_socket.waitForReadyRead(30000))
                return std::nullopt;
        }
        return QJsonDocument::fromJson(m_socket.readLine()).object();
    }

    QString statusText()
    {
        const auto answer = send({{"cmd", "property"}, {"name", "connectionStatusText"}, {"property", "text"}});
        return answer ? answer->value(QStringLiteral("value")).toString() : QString();
    }

    bool click(const QString &name)
    {
        const auto answer = send({{"cmd", "click"}, {"name", name}});
        return answer && answer->value(QStringLiteral("ok")).toBool();
    }

    // Milliseconds from `since` until the status reads `text`, or -1 after the timeout.
    qint64 waitForStatus(const QElapsedTimer &since, const char *text)
    {
        const QString wanted = QString::fromLatin1(text);
        while (since.elapsed() < kStateTimeoutMs) {
            if (statusText() == wanted)
                return since.elapsed();
            QThread::msleep(kPollMs);
        }
        return -1;
    }

private:
    QLocalSocket m_socket;
};

int cpuNanoseconds(pid_t pid)
{
    // The process-wide CPU clock: exact to the nanosecond, unlike the clock
    // ticks of /proc/PID/stat, and it keeps the time of threads that ended.
    clockid_t clock;
    timespec ts{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) {
        std::fprintf(stderr, "selu-bench-driver: no CPU clock for process %d\n", static_cast<int>(pid));
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec);
    return 0;
}

int connectTimes(const QString &socketPath, int rounds)
{
    Link link;
    if (!link.open(socketPath)) {
        std::fprintf(stderr, "selu-bench-driver: cannot open %s\n", qPrintable(socketPath));
        return 2;
    }
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer idle;
        idle.start();
        if (link.waitForStatus(idle, kDisconnected) < 0) {
            std::fprintf(stderr, "selu-bench-driver: not disconnected before round %d\n", i + 1);
            return 1;
        }
        QElapsedTimer press;
        press.start();
        if (!link.click(QStringLiteral("connectionButton"))) {
            std::fprintf(stderr, "selu-bench-driver: the connection button did not take the press\n");
            return 1;
        }
        const qint64 ms = link.waitForStatus(press, kConnected);
        if (ms < 0) {
            std::fprintf(stderr, "selu-bench-driver: round %d never connected (status '%s')\n", i + 1,
                         qPrintable(link.statusText()));
            return 1;
        }
        std::printf("connect_ms %lld\n", static_cast<long long>(ms));
        std::fflush(stdout);
        QElapsedTimer down;
        down.start();
        if (!link.click(QStringLiteral("connectionButton")) || link.waitForStatus(down, kDisconnected) < 0) {
            std::fprintf(stderr, "selu-bench-driver: round %d did not disconnect\n", i + 1);
            return 1;
        }
        QThread::msleep(kSettleMs);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("connect-times") && args.at(3).toInt() > 0)
        return connectTimes(args.at(2), args.at(3).toInt());
    if (args.size() == 3 && args.at(1) == QLatin1String("cpu-ns") && args.at(2).toInt() > 0)
        return cpuNanoseconds(static_cast<pid_t>(args.at(2).toInt()));
    std::fprintf(stderr, "usage: selu-bench-driver connect-times SOCKET N | cpu-ns PID\n");
    return 2;
}
