// Runs TunnelManager on the Linux back end inside a network namespace for the
// tests, one command per line on standard input, one answer line each:
//   start FILE [FIREWALL...] -> "ok" | "error <message>"     stop -> "ok"
//   start-blocking FILE [ALLOW...] -> as start with +kill-switch
//   firewall [FIREWALL...] -> "ok": the settings changed (while connected, at once)
//   FIREWALL: +kill-switch, +local (the local network passes), ADDRESS:PORT (allowed)
//   stop-keep -> "ok": a stop that leaves the kill switch's block in place
//   release -> "ok": the kill switch turned off   blocking -> "true" | "false"
//   status -> "true" | "false"                 stats -> "<rx> <tx>" | "none"
//   handshake -> the latest handshake in seconds since the epoch (0: none yet) | "none"
//   teardown -> "true" | "false": the runner's "down" alone, whatever the manager thinks
//   wait -> "ok" once no background work is left; leftovers -> "true" | "false"
//   prepare -> "ok" | "error <message>": a connect begun, its configuration on its way
//   cancel -> "ok": that connect will not come
// The manager looks for leftovers when the driver starts, as the program does.
#include <linux/linux_tunnel_backend.h>
#include <tunnel_manager.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>

#include <optional>

#include <iostream>
#include <string>

#include <sys/prctl.h>
#include <sys/wait.h>

using namespace selu::host;

namespace {

// wireguard-go outlives the script that started it; as subreaper this driver
// inherits it and reaps it once it ends, whatever the container's init does.
void reapOrphans()
{
    int status = 0;
    while (::waitpid(-1, &status, WNOHANG) > 0) {
    }
}

template <typename Value, typename Call>
Value awaitValue(Call call)
{
    QEventLoop loop;
    std::optional<Value> value;
    call([&](const Value &v) {
        value = v;
        loop.quit();
    });
    if (!value)
        loop.exec();
    return *value;
}

// Until no background work is left; completions posted meanwhile (which may
// queue more, such as the teardown after a dead tunnel) run in between.
void settle(TunnelManager &manager)
{
    do {
        manager.waitForBackgroundWork();
        QCoreApplication::processEvents();
    } while (!manager.waitForBackgroundWork(0));
}

QString await(TunnelManager &manager, bool start, const QString &config, const KillSwitchSettings &killSwitch = {},
              bool keepBlock = false)
{
    QEventLoop loop;
    QString answer;
    auto done = [&](const std::optional<TunnelFailure> &failure) {
        answer = failure ? QStringLiteral("error ") + failure->description() : QStringLiteral("ok");
        loop.quit();
    };
    if (start)
        manager.startTunnel(config, killSwitch, done);
    else
        manager.stopTunnel(keepBlock, done);
    if (answer.isEmpty())
        loop.exec();
    return answer;
}

// The firewall's settings from the words of a command.
KillSwitchSettings firewallWords(const QStringList &words)
{
    KillSwitchSettings settings;
    for (const QString &word : words) {
        if (word == QLatin1String("+kill-switch"))
            settings.enabled = true;
        else if (word == QLatin1String("+local"))
            settings.allowLocalNetwork = true;
        else
            settings.allowedServices << word;
    }
    return settings;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);

    QCommandLineParser parser;
    const QCommandLineOption runDir(QStringLiteral("run-dir"), QStringLiteral("Root-owned run directory."),
                                    QStringLiteral("dir"));
    const QCommandLineOption stateDir(QStringLiteral("state-dir"), QStringLiteral("Root-owned state directory."),
                                      QStringLiteral("dir"));
    const QCommandLineOption iface(QStringLiteral("iface"), QStringLiteral("Interface name."), QStringLiteral("name"));
    const QCommandLineOption privateBase(QStringLiteral("private-base"), QStringLiteral("Private directory base."),
                                         QStringLiteral("dir"));
    parser.addOptions({runDir, stateDir, iface, privateBase});
    parser.process(app);

    LinuxBackendOptions options = LinuxBackendOptions::fromEnvironment();
    options.runDir = parser.value(runDir);
    options.stateDir = parser.value(stateDir);
    options.interfaceName = parser.value(iface);
    options.privateBase = parser.value(privateBase);
    // Never reach the machine's own resolver service from a namespace.
    options.dnsMode = LinuxBackendOptions::DnsMode::resolvConf;
    options.runAsRoot = true;
    options.runner = QCoreApplication::applicationDirPath() + QStringLiteral("/seluvpn-tunnel-runner");
    auto backend = std::make_unique<LinuxTunnelBackend>(options);
    LinuxTunnelBackend *const rawBackend = backend.get();
    TunnelManager manager(std::move(backend));
    manager.checkForLeftovers();

    std::string line;
    while (std::getline(std::cin, line)) {
        const QString command = QString::fromStdString(line);
        QString answer;
        const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.value(0) == QLatin1String("start") || words.value(0) == QLatin1String("start-blocking")) {
            QFile file(words.value(1));
            KillSwitchSettings killSwitch = firewallWords(words.mid(2));
            killSwitch.enabled = killSwitch.enabled || words.value(0) == QLatin1String("start-blocking");
            answer = file.open(QIODevice::ReadOnly)
                ? await(manager, true, QString::fromUtf8(file.readAll()), killSwitch)
                : QStringLiteral("error cannot read ") + file.fileName();
        } else if (words.value(0) == QLatin1String("firewall")) {
            QEventLoop loop;
            manager.updateFirewall(firewallWords(words.mid(1)), [&](const std::optional<TunnelFailure> &) { loop.quit(); });
            loop.exec();
            answer = QStringLiteral("ok");
        } else if (command == QLatin1String("prepare") || command == QLatin1String("cancel")) {
            QEventLoop loop;
            auto done = [&](const std::optional<TunnelFailure> &failure) {
                answer = failure ? QStringLiteral("error ") + failure->description() : QStringLiteral("ok");
                loop.quit();
            };
            if (command == QLatin1String("prepare"))
                manager.prepareTunnel(done);
            else
                manager.cancelPreparedTunnel(done);
            if (answer.isEmpty())
                loop.exec();
        } else if (command == QLatin1String("stop")) {
            answer = await(manager, false, {});
        } else if (command == QLatin1String("stop-keep")) {
            answer = await(manager, false, {}, {}, true);
        } else if (command == QLatin1String("release")) {
            QEventLoop loop;
            manager.releaseKillSwitch([&](const std::optional<TunnelFailure> &) { loop.quit(); });
            loop.exec();
            answer = QStringLiteral("ok");
        } else if (command == QLatin1String("blocking")) {
            settle(manager);
            const bool blocking = awaitValue<bool>([&](auto done) { manager.isBlocking(done); });
            answer = blocking ? QStringLiteral("true") : QStringLiteral("false");
        } else if (command == QLatin1String("status")) {
            const bool up = awaitValue<bool>([&](auto done) { manager.getStatus(done); });
            answer = up ? QStringLiteral("true") : QStringLiteral("false");
        } else if (command == QLatin1String("stats")) {
            const auto t = awaitValue<std::optional<TransferReading>>([&](auto done) { manager.currentTransfer(done); });
            answer = t ? QStringLiteral("%1 %2").arg(t->rx).arg(t->tx) : QStringLiteral("none");
        } else if (command == QLatin1String("handshake")) {
            const auto t = awaitValue<std::optional<TransferReading>>([&](auto done) { manager.currentTransfer(done); });
            answer = t && t->lastHandshake ? QString::number(*t->lastHandshake) : QStringLiteral("none");
        } else if (command == QLatin1String("wait")) {
            settle(manager);
            answer = QStringLiteral("ok");
        } else if (command == QLatin1String("leftovers")) {
            settle(manager);
            answer = manager.hasLeftovers() ? QStringLiteral("true") : QStringLiteral("false");
        } else if (command == QLatin1String("teardown")) {
            try {
                answer = rawBackend->runTeardown() ? QStringLiteral("true") : QStringLiteral("false");
            } catch (const TunnelFailure &failure) {
                answer = QStringLiteral("error ") + failure.description();
            }
        } else if (command == QLatin1String("quit")) {
            break;
        } else {
            answer = QStringLiteral("error unknown command");
        }
        reapOrphans();
        std::cout << answer.toStdString() << std::endl;
    }
    manager.waitForBackgroundWork();
    reapOrphans();
    return 0;
}
