// What one statistics tick costs in CPU time: the poller's whole tick (the
// host's counters over the tunnel channel, the speed and data figures, the
// TCP latency probe, the snapshot) beside its parts and beside reading the two
// counter files directly, each averaged over many ticks in one run.
//
// The tunnel is the interface named by --interface (default "lo"): the host's
// Linux back end reads its counters under /sys/class/net exactly as it reads
// the VPN interface's; only the setup and teardown scripts are not run. The
// probe connects to 127.0.0.1:443, answered by a copy of this program in a
// process of its own (so its accepts are not counted) when the port can be
// bound, refused at once otherwise; the figures say which.

#include "core/platform/clock.h"
#include "core/providers/session_stats.h"
#include "core/services/netstats_service.h"

#include <linux/linux_tunnel_backend.h>
#include <tunnel_channel.h>
#include <tunnel_manager.h>

#include <runtime/message_link.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <ctime>

using namespace selu;

namespace {

qint64 cpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 wallNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The Linux back end for reading; "connecting" runs nothing, so the tunnel is
// whichever interface the run folder names.
class ReadOnlyLinuxBackend final : public host::TunnelBackend {
public:
    explicit ReadOnlyLinuxBackend(host::LinuxBackendOptions options)
        : m_linux(std::move(options))
    {
    }
    host::Platform platform() const override { return host::Platform::Linux; }
    QString privateDirectory(bool create) const override { return m_linux.privateDirectory(create); }
    QString wireGuardFile(const QString &config, const host::TunnelSettings &) const override { return config; }
    bool runSetupWithKillSwitch(const host::TunnelSettings &, const host::KillSwitchSettings &) override { return true; }
    bool prepareTunnel() override { return false; }
    void dropPreparedTunnel() override {}
    bool runTeardown() override { return true; }
    bool runTeardownKeepingBlock() override { return true; }
    bool releaseBlock() override { return true; }
    bool applyFirewall(const host::KillSwitchSettings &) override { return true; }
    bool isBlockInPlace() override { return false; }
    bool hasOnlyBlockLeft() override { return false; }
    host::Leftovers inspectLeftovers() override { return host::Leftovers::none; }
    bool isTunnelAlive() override { return true; }
    std::optional<host::TransferReading> readTransfer() override { return m_linux.readTransfer(); }

private:
    host::LinuxTunnelBackend m_linux;
};

const QString kConfig = QStringLiteral("[Interface]\n"
                                       "PrivateKey = cHJpdmF0ZS1rZXktcHJpdmF0ZS1rZXktcHJpdmF0ZSE=\n"
                                       "Address = 10.66.0.2/32\n"
                                       "\n"
                                       "[Peer]\n"
                                       "PublicKey = cHVibGljLWtleS1wdWJsaWMta2V5LXB1YmxpYy1rZXk=\n"
                                       "Endpoint = 127.0.0.1:51820\n");

struct Figure {
    QString what;
    int rounds = 0;
    qint64 cpu = 0;
    qint64 wall = 0;
};

template <typename Step>
Figure measure(const QString &what, int rounds, Step step)
{
    for (int i = 0; i < rounds / 10 + 1; ++i) // warm-up
        step();
    const qint64 cpu0 = cpuNs();
    const qint64 wall0 = wallNs();
    for (int i = 0; i < rounds; ++i)
        step();
    return {what, rounds, cpuNs() - cpu0, wallNs() - wall0};
}

int listenForProbes()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, SessionStatsPoller::kPingPort))
        return 2;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            s->close();
            s->deleteLater();
        }
    });
    std::printf("listening\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption iface(QStringLiteral("interface"), QStringLiteral("Interface whose counters to read."),
                             QStringLiteral("name"), QStringLiteral("lo"));
    QCommandLineOption rounds(QStringLiteral("rounds"), QStringLiteral("Ticks per figure."), QStringLiteral("n"),
                              QStringLiteral("1000"));
    QCommandLineOption listener(QStringLiteral("probe-listener"), QStringLiteral("Internal: answer the probes."));
    parser.addOptions({iface, rounds, listener});
    parser.process(app);
    if (parser.isSet(listener))
        return listenForProbes();
    const int n = std::max(1, parser.value(rounds).toInt());
    const QString name = parser.value(iface);
    if (!QFile::exists(QStringLiteral("/sys/class/net/") + name + QStringLiteral("/statistics/rx_bytes"))) {
        std::fprintf(stderr, "no interface %s\n", qPrintable(name));
        return 1;
    }

    // The probe's answerer, in a process of its own.
    QProcess answerer;
    answerer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe-listener")});
    const bool answered = answerer.waitForReadyRead(5000) && answerer.readLine().startsWith("listening");

    QTemporaryDir dir;
    host::LinuxBackendOptions options;
    options.runDir = dir.filePath(QStringLiteral("run"));
    options.privateBase = dir.path();
    QDir().mkpath(options.runDir);
    QFile ifaceFile(options.runDir + QStringLiteral("/iface"));
    if (!ifaceFile.open(QIODevice::WriteOnly) || ifaceFile.write(name.toUtf8()) < 0)
        return 1;
    ifaceFile.close();

    host::TunnelManager manager(std::make_unique<ReadOnlyLinuxBackend>(options));
    runtime::MessageLink link;
    host::TunnelHost tunnelHost(manager);
    tunnelHost.setupTunnelChannel(link);
    bool started = false;
    QEventLoop startLoop;
    manager.startTunnel(kConfig, [&](const std::optional<host::TunnelFailure> &failure) {
        started = !failure;
        startLoop.quit();
    });
    startLoop.exec();
    if (!started) {
        std::fprintf(stderr, "the tunnel manager did not take the configuration\n");
        return 1;
    }

    NetstatsService service(link);
    TcpLatencyProbe probe;
    ManualClock clock;
    const QString probeHost = QStringLiteral("127.0.0.1");

    QList<Figure> figures;
    // The direct floor: open and read the two counter files.
    const QString stats = QStringLiteral("/sys/class/net/") + name + QStringLiteral("/statistics/");
    qint64 sink = 0;
    figures << measure(QStringLiteral("read the two counter files directly"), n, [&] {
        for (const char *file : {"rx_bytes", "tx_bytes"}) {
            QFile f(stats + QLatin1String(file));
            if (f.open(QIODevice::ReadOnly))
                sink += f.readAll().trimmed().toLongLong();
        }
    });
    figures << measure(QStringLiteral("counters through the tunnel channel"), n, [&] {
        const auto reading = QCoro::waitFor(service.getReading());
        sink += reading ? reading->rxBytes : 0;
    });
    figures << measure(QStringLiteral("latency probe alone"), n, [&] {
        const auto ms = QCoro::waitFor(probe.connectTime(probeHost, SessionStatsPoller::kPingPort, 3000));
        sink += ms.value_or(0);
    });

    // The whole tick as the app runs it, the clock moved on 2 s at a time.
    SessionStatsPoller poller(service, probe, clock, std::nullopt, probeHost);
    int snapshots = 0;
    std::optional<qint64> lastPing;
    QEventLoop tickLoop;
    QObject::connect(&poller, &SessionStatsPoller::snapshot, &poller, [&](const SessionStats &s) {
        ++snapshots;
        lastPing = s.pingMs;
        tickLoop.quit();
    });
    poller.start();
    while (snapshots < 2) // the empty snapshot, then the first latency
        tickLoop.exec();
    figures << measure(QStringLiteral("whole statistics tick"), n, [&] {
        const int before = snapshots;
        clock.advance(SessionStatsPoller::kIntervalMs);
        while (snapshots == before)
            tickLoop.exec();
    });

    QTextStream out(stdout);
    out << "Statistics tick, " << n << " rounds each, interface " << name << ", probe to 127.0.0.1:443 "
        << (answered ? "answered by a listener in another process" : "refused (nothing listens there)")
        << (lastPing ? "" : " (no latency figure)") << "\n";
    out << "| | CPU per round | wall per round |\n|---|---|---|\n";
    for (const Figure &f : figures) {
        out << "| " << f.what << " | " << QString::number(double(f.cpu) / f.rounds / 1000.0, 'f', 1) << " µs | "
            << QString::number(double(f.wall) / f.rounds / 1000.0, 'f', 1) << " µs |\n";
    }
    out.flush();
    if (const QString results = qEnvironmentVariable("BENCH_RESULTS"); !results.isEmpty()) {
        QFile file(results);
        if (file.open(QIODevice::Append)) {
            QTextStream to(&file);
            for (const Figure &f : figures)
                to << "stats_tick " << f.what << " cpu_us=" << double(f.cpu) / f.rounds / 1000.0
                   << " wall_us=" << double(f.wall) / f.rounds / 1000.0 << "\n";
        }
    }

    answerer.kill();
    answerer.waitForFinished(2000);
    bool stopped = false;
    manager.stopTunnel([&](const std::optional<host::TunnelFailure> &) { stopped = true; });
    while (!stopped)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return sink < 0 ? 1 : 0;
}
