// The Linux back end's way to the privileged runner (pkexec, or directly as
// root), the runner's own checks, the polkit action and the install paths,
// and how status, counters and leftovers are read from the system's files.
// No root needed; the real tunnel is under linux-tunnel.
#include <linux/linux_tunnel_backend.h>
#include <tunnel_error.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QXmlStreamReader>

#include <unistd.h>

using namespace selu::host;

Q_DECLARE_METATYPE(std::optional<TransferReading>)
Q_DECLARE_METATYPE(selu::host::Leftovers)

namespace {

void write(const QString &path, const QByteArray &content, QFileDevice::Permissions perms = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    if (perms)
        QVERIFY(f.setPermissions(perms));
}

// A valid full-tunnel configuration with DNS.
TunnelSettings fullTunnel()
{
    TunnelSettings s;
    s.privateKey = s.publicKey = QStringLiteral("yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=");
    s.address = QStringLiteral("10.66.0.2/32");
    s.dns = QStringLiteral("10.66.0.1");
    s.allowedIps = QStringLiteral("0.0.0.0/0");
    s.endpoint = QStringLiteral("203.0.113.7:51820");
    return s;
}

const QFileDevice::Permissions kOwnerRwx = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

} // namespace

class TestLinuxBackend : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &rel) const { return m_dir->filePath(rel); }

    LinuxBackendOptions options() const
    {
        LinuxBackendOptions o;
        o.interfaceName = QStringLiteral("seluvpn0");
        o.runDir = path("run");
        o.stateDir = path("state");
        o.sysClassNet = path("sys");
        o.privateBase = path("priv");
        o.pkexec = path("pkexec");
        o.runner = path("runner");
        o.runAsRoot = false;
        return o;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QDir().mkpath(path("priv"));
        QFile::setPermissions(path("priv"), kOwnerRwx);
        // pkexec stand-in: records its arguments, then answers as told or
        // runs the program for the calling user as pkexec would.
        write(path("pkexec"),
              "#!/bin/bash\nprintf '%s\\n' \"$@\" > \"$STANDIN_DIR/pkexec-args\"\n"
              "case \"${STANDIN_PKEXEC:-run}\" in\n"
              "  dismiss) exit 126 ;;\n"
              "  refuse) echo 'Error executing command as another user: Not authorized' >&2; exit 127 ;;\n"
              "esac\n"
              "PKEXEC_UID=$(id -u) exec \"$@\"\n",
              kOwnerRwx);
        // Runner stand-in: records its arguments and the run directory it was
        // given, then ends as told. Asked to prepare, it says "prepared" (or
        // fails as told) and records the request that follows up to its empty
        // line; without one, the end of its input, it notes that it undid.
        write(path("runner"),
              "#!/bin/bash\nprintf '%s\\n' \"$@\" > \"$STANDIN_DIR/runner-args\"\n"
              "printf '%s\\n' \"${SELU_TUNNEL_RUN_DIR:-unset}\" > \"$STANDIN_DIR/runner-run-dir\"\n"
              "if [ \"$1\" = prepare ]; then\n"
              "  [ \"${STANDIN_PREPARE:-ok}\" = ok ] || { echo 'wireguard-go did not come up' >&2; exit 1; }\n"
              "  echo prepared\n"
              "  : > \"$STANDIN_DIR/runner-request\"\n"
              "  while IFS= read -r line && [ -n \"$line\" ]; do printf '%s\\n' \"$line\" >> \"$STANDIN_DIR/runner-request\"; done\n"
              "  [ -s \"$STANDIN_DIR/runner-request\" ] || { : > \"$STANDIN_DIR/runner-undone\"; exit 0; }\n"
              "fi\n"
              "exit \"${STANDIN_RUNNER_STATUS:-0}\"\n",
              kOwnerRwx);
        qputenv("STANDIN_DIR", m_dir->path().toLocal8Bit());
    }

    QString read(const QString &rel) const
    {
        QFile f(path(rel));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    void runnerOutcomes_data()
    {
        QTest::addColumn<bool>("asRoot");
        QTest::addColumn<QString>("pkexecMode");
        QTest::addColumn<int>("runnerStatus");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("pkexec, success") << false << "run" << 0 << "true";
        QTest::newRow("pkexec, setup fails") << false << "run" << 1 << "false";
        QTest::newRow("pkexec, file refused") << false << "run" << 2 << "false";
        QTest::newRow("pkexec, dialog dismissed") << false << "dismiss" << 0 << "userCancelled";
        QTest::newRow("pkexec, not authorized") << false << "refuse" << 0 << "false";
        QTest::newRow("root, success") << true << "run" << 0 << "true";
        QTest::newRow("root, setup fails") << true << "run" << 1 << "false";
    }
    void runnerOutcomes()
    {
        QFETCH(bool, asRoot);
        QFETCH(QString, pkexecMode);
        QFETCH(int, runnerStatus);
        QFETCH(QString, outcome);
        LinuxBackendOptions o = options();
        o.runAsRoot = asRoot;
        LinuxTunnelBackend backend(o);
        qputenv("STANDIN_PKEXEC", pkexecMode.toLatin1());
        qputenv("STANDIN_RUNNER_STATUS", QByteArray::number(runnerStatus));
        if (outcome != QLatin1String("true"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^TunnelManager: Setup failed: "));
        TunnelSettings s;
        s.configPath = path("priv/seluvpn.conf");
        QString result;
        try {
            result = backend.runSetup(s) ? "true" : "false";
        } catch (const TunnelFailure &f) {
            QCOMPARE(f.error(), std::optional(TunnelError::userCancelled));
            result = "userCancelled";
        }
        qunsetenv("STANDIN_PKEXEC");
        qunsetenv("STANDIN_RUNNER_STATUS");
        QCOMPARE(result, outcome);
        // The runner gets a verb and the file, never a script.
        if (pkexecMode == QLatin1String("run"))
            QCOMPARE(read("runner-args"), "up\n" + s.configPath + "\n");
        if (asRoot) {
            QVERIFY(!QFileInfo::exists(path("pkexec-args")));
            QCOMPARE(read("runner-run-dir"), o.runDir + "\n"); // its settings, given by root
        } else {
            QCOMPARE(read("pkexec-args"), o.runner + "\nup\n" + s.configPath + "\n");
            QCOMPARE(read("runner-run-dir"), pkexecMode == QLatin1String("run") ? QString("unset\n") : QString());
        }
    }

    // A runner kept from "prepare" takes one request on its input: the
    // setup's words, one a line, or the end of input to undo.
    void preparedRunnerTakesOneRequest_data()
    {
        QTest::addColumn<bool>("asRoot");
        QTest::addColumn<QString>("pkexecMode");
        QTest::addColumn<QString>("prepareMode");
        QTest::addColumn<QString>("then"); // "setup" or "drop"
        QTest::addColumn<int>("runnerStatus");
        QTest::addColumn<QString>("prepared");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("root: the setup continues on it") << true << "run" << "ok" << "setup" << 0 << "true" << "true";
        QTest::newRow("pkexec: the setup fails on it") << false << "run" << "ok" << "setup" << 1 << "true" << "false";
        QTest::newRow("dropped: its input ends") << false << "run" << "ok" << "drop" << 0 << "true" << "";
        QTest::newRow("dialog dismissed") << false << "dismiss" << "ok" << "drop" << 0 << "userCancelled" << "";
        QTest::newRow("preparation failed: the setup starts afresh") << true << "run" << "fail" << "setup" << 0 << "false"
                                                                       << "true";
    }
    void preparedRunnerTakesOneRequest()
    {
        QFETCH(bool, asRoot);
        QFETCH(QString, pkexecMode);
        QFETCH(QString, prepareMode);
        QFETCH(QString, then);
        QFETCH(int, runnerStatus);
        QFETCH(QString, prepared);
        QFETCH(QString, outcome);
        LinuxBackendOptions o = options();
        o.runAsRoot = asRoot;
        LinuxTunnelBackend backend(o);
        qputenv("STANDIN_PKEXEC", pkexecMode.toLatin1());
        qputenv("STANDIN_PREPARE", prepareMode.toLatin1());
        qputenv("STANDIN_RUNNER_STATUS", QByteArray::number(runnerStatus));
        const auto cleanEnvironment = qScopeGuard([] {
            qunsetenv("STANDIN_PKEXEC");
            qunsetenv("STANDIN_PREPARE");
            qunsetenv("STANDIN_RUNNER_STATUS");
        });
        if (prepareMode != QLatin1String("ok"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^TunnelManager: could not prepare the interface ahead: wireguard-go did not come up"));
        QString result;
        try {
            result = backend.prepareTunnel() ? "true" : "false";
        } catch (const TunnelFailure &f) {
            QCOMPARE(f.error(), std::optional(TunnelError::userCancelled));
            result = "userCancelled";
        }
        QCOMPARE(result, prepared);
        QCOMPARE(backend.holdsPreparedTunnel(), prepared == QLatin1String("true"));
        if (prepared == QLatin1String("true"))
            QCOMPARE(read("runner-args"), QStringLiteral("prepare\n"));

        TunnelSettings s;
        s.configPath = path("priv/seluvpn.conf");
        KillSwitchSettings killSwitch;
        killSwitch.enabled = true;
        killSwitch.allowedServices = {QStringLiteral("10.0.0.1:443")};
        if (then == QLatin1String("setup")) {
            if (outcome != QLatin1String("true"))
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^TunnelManager: Setup failed: "));
            QCOMPARE(backend.runSetupWithKillSwitch(s, killSwitch) ? QStringLiteral("true") : QStringLiteral("false"), outcome);
            const QString words = "up\n" + s.configPath + "\n--kill-switch\n--allow\n10.0.0.1:443\n";
            // On the prepared runner the words come as its request; otherwise as a new runner's arguments.
            QCOMPARE(read(prepared == QLatin1String("true") ? "runner-request" : "runner-args"), words);
        } else {
            backend.dropPreparedTunnel();
            QCOMPARE(QFileInfo::exists(path("runner-undone")), prepared == QLatin1String("true"));
        }
        QVERIFY(!backend.holdsPreparedTunnel());
    }

    void missingProgramsAreSystemErrors_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("pkexec") << "pkexec";
        QTest::newRow("runner") << "runner";
    }
    void missingProgramsAreSystemErrors()
    {
        QFETCH(QString, which);
        LinuxBackendOptions o = options();
        (which == QLatin1String("pkexec") ? o.pkexec : o.runner) = path("missing");
        LinuxTunnelBackend backend(o);
        try {
            backend.runTeardown();
            QFAIL("expected a system error");
        } catch (const TunnelFailure &f) {
            QVERIFY(!f.error());
            QVERIFY(!f.description().isEmpty());
        }
    }

    // The real runner: whatever a caller hands it that is not a checked
    // WireGuard file of its own is refused before anything runs. "check"
    // stops after the checks, so nothing here needs or uses root.
    void privilegedRunnerRefuses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("a good file is taken") << QStringList{"check", "@"} << "good" << 0;
        QTest::newRow("a caller's script as the argument") << QStringList{"@"} << "script" << 2;
        QTest::newRow("a caller's script as the file") << QStringList{"check", "@"} << "script" << 2;
        QTest::newRow("up with a caller's script") << QStringList{"up", "@"} << "script" << 2;
        QTest::newRow("unknown verb") << QStringList{"run", "@"} << "good" << 2;
        QTest::newRow("up without a file") << QStringList{"up"} << "good" << 2;
        QTest::newRow("down with a file") << QStringList{"down", "@"} << "good" << 2;
        QTest::newRow("relative path") << QStringList{"check", "tunnel.conf"} << "good" << 2;
        QTest::newRow("symbolic link") << QStringList{"check", "@"} << "link" << 2;
        QTest::newRow("writable by others") << QStringList{"check", "@"} << "writable" << 2;
        QTest::newRow("another user's file") << QStringList{"check", "@"} << "foreign" << 2;
        QTest::newRow("unknown key") << QStringList{"check", "@"} << "unknown key" << 2;
        QTest::newRow("injected line") << QStringList{"check", "@"} << "injected" << 2;
        QTest::newRow("value wg would refuse") << QStringList{"check", "@"} << "bad value" << 2;
        QTest::newRow("not UTF-8") << QStringList{"check", "@"} << "binary" << 2;
        // The kill switch's options: only checked address literals and ports reach the rules.
        QTest::newRow("allowed service by name") << QStringList{"up", "@", "--kill-switch", "--allow", "api.example.com:443"}
                                                 << "good" << 2;
        QTest::newRow("allowed service with a rule in it")
            << QStringList{"up", "@", "--kill-switch", "--allow", "10.0.0.1:443 accept; flush ruleset"} << "good" << 2;
        QTest::newRow("allowed service without a port") << QStringList{"up", "@", "--kill-switch", "--allow", "10.0.0.1"}
                                                        << "good" << 2;
        QTest::newRow("firewall change with a service by name") << QStringList{"firewall", "--allow", "api.example.com:443"}
                                                               << "good" << 2;
        QTest::newRow("firewall change with a file") << QStringList{"firewall", "@"} << "good" << 2;
        QTest::newRow("local network on down") << QStringList{"down", "--allow-local"} << "good" << 2;
        QTest::newRow("local network twice") << QStringList{"up", "@", "--allow-local", "--allow-local"} << "good" << 2;
        QTest::newRow("unknown option of up") << QStringList{"up", "@", "--flush"} << "good" << 2;
        QTest::newRow("unknown option of down") << QStringList{"down", "--keep"} << "good" << 2;
        QTest::newRow("release with a file") << QStringList{"release-kill-switch", "@"} << "good" << 2;
        QTest::newRow("check with the kill switch") << QStringList{"check", "@", "--kill-switch"} << "good" << 2;
        // "prepare" takes nothing: its request comes later, checked as "up" is.
        QTest::newRow("prepare with a file") << QStringList{"prepare", "@"} << "good" << 2;
        QTest::newRow("prepare with the kill switch") << QStringList{"prepare", "--kill-switch"} << "good" << 2;
    }
    void privilegedRunnerRefuses()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        const TunnelSettings s = fullTunnel();
        QByteArray content = formatTunnelFile(s).toUtf8();
        if (kind == QLatin1String("script"))
            content = "#!/bin/bash\ntouch \"$STANDIN_DIR/pwned\"\n";
        else if (kind == QLatin1String("unknown key"))
            content.replace("[Peer]", "Table = off\n[Peer]");
        else if (kind == QLatin1String("injected"))
            content.replace("DNS = 10.66.0.1", "DNS = 10.66.0.1\nPostUp = touch /tmp/pwned");
        else if (kind == QLatin1String("bad value"))
            content.replace("10.66.0.2/32", "10.66.0.2/32; touch /tmp/pwned");
        else if (kind == QLatin1String("binary"))
            content.replace("[Peer]", "[Peer]\n\xff\xfe");
        const QString file = path("priv/tunnel.conf");
        write(file, content, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QString target = file;
        if (kind == QLatin1String("link")) {
            target = path("priv/link.conf");
            QVERIFY(QFile::link(file, target));
        } else if (kind == QLatin1String("writable")) {
            QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::WriteOther));
        }
        for (QString &a : args)
            a.replace(QLatin1String("@"), target);
        QProcess runner;
        runner.setWorkingDirectory(path("priv"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // As pkexec starts it: the caller is the user it names.
        env.insert(QStringLiteral("PKEXEC_UID"), QString::number(kind == QLatin1String("foreign") ? ::getuid() + 1 : ::getuid()));
        runner.setProcessEnvironment(env);
        runner.start(QStringLiteral(SELU_TUNNEL_RUNNER_BINARY), args);
        QVERIFY(runner.waitForFinished());
        QCOMPARE(runner.exitCode(), exitCode);
        if (exitCode != 0)
            QVERIFY(runner.readAllStandardError().startsWith("seluvpn-tunnel-runner: "));
        QVERIFY(!QFileInfo::exists(path("pwned")) && !QFileInfo::exists("/tmp/pwned"));
    }

    // systemd-resolved's per-link DNS decides only where programs ask it:
    // when resolv.conf names its stub alone. Anything else keeps the file's
    // servers in use, so the setup writes resolv.conf instead.
    void resolvedOnlyBehindItsStub_data()
    {
        QTest::addColumn<QByteArray>("resolvConf");
        QTest::addColumn<bool>("stub");
        QTest::newRow("the stub") << QByteArray("# managed\nnameserver 127.0.0.53\noptions edns0 trust-ad\nsearch .\n")
                                  << true;
        QTest::newRow("the LAN's server") << QByteArray("nameserver 192.168.1.1\n") << false;
        QTest::newRow("the stub beside another server") << QByteArray("nameserver 127.0.0.53\nnameserver 1.1.1.1\n")
                                                        << false;
        QTest::newRow("no server at all") << QByteArray("options edns0\n") << false;
    }
    void resolvedOnlyBehindItsStub()
    {
        QFETCH(QByteArray, resolvConf);
        QFETCH(bool, stub);
        LinuxBackendOptions o = options();
        o.resolvConf = path("resolv.conf");
        write(o.resolvConf, resolvConf);
        TunnelSettings s = fullTunnel();
        s.configPath = path("wg.conf");
        const QString script = linuxSetupScript(o, s);
        static const QRegularExpression function(QStringLiteral("\\nresolv_conf_is_stub\\(\\) \\{\\n.*?\\n\\}\\n"),
                                                 QRegularExpression::DotMatchesEverythingOption);
        const QString body = function.match(script).captured();
        QVERIFY2(!body.isEmpty(), "the setup script defines resolv_conf_is_stub");
        QProcess bash;
        bash.start("bash", {"-c", QStringLiteral("RESOLV_CONF=%1\n%2\nresolv_conf_is_stub").arg(shellQuote(o.resolvConf), body)});
        QVERIFY(bash.waitForFinished());
        QCOMPARE(bash.exitCode() == 0, stub);
    }

    void polkitActionCoversTheRunnerOnly()
    {
        QFile policy(QStringLiteral(SELU_BUILD_DIR "/packaging/com.seluvpn.vpn.tunnel.policy"));
        QVERIFY(policy.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&policy);
        QStringList actions;
        QString execPath;
        QStringList defaults;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("action"))
                actions << xml.attributes().value(QStringLiteral("id")).toString();
            else if (xml.name() == QLatin1String("annotate")
                     && xml.attributes().value(QStringLiteral("key")) == QLatin1String("org.freedesktop.policykit.exec.path"))
                execPath = xml.readElementText();
            else if (xml.name().startsWith(QLatin1String("allow_")))
                defaults << xml.readElementText();
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(actions, QStringList{QStringLiteral("com.seluvpn.vpn.tunnel")});
        QCOMPARE(execPath, QString::fromLatin1(kInstalledTunnelRunner));
        QCOMPARE(defaults, QStringList(3, QStringLiteral("auth_admin")));
    }

    // A real install of the runner's component: the runner lands where the
    // code and the policy look for it, and the policy where polkit reads.
    void installPathsAgree()
    {
        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), path("dest"));
        install.setProcessEnvironment(env);
        install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(SELU_BUILD_DIR),
                                                QStringLiteral("--component"), QStringLiteral("tunnel-runner")});
        QVERIFY(install.waitForFinished(60000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
        const QFileInfo runner(path("dest") + QString::fromLatin1(kInstalledTunnelRunner));
        QVERIFY2(runner.isFile() && runner.isExecutable(), qPrintable(runner.filePath()));
        QFile policy(path("dest") + QStringLiteral("/usr/share/polkit-1/actions/com.seluvpn.vpn.tunnel.policy"));
        QVERIFY(policy.open(QIODevice::ReadOnly));
        QVERIFY(policy.readAll().contains(">" + QByteArray(kInstalledTunnelRunner) + "<"));
        QVERIFY(QString::fromLatin1(kInstalledTunnelRunner).endsWith(QLatin1String("/libexec/seluvpn/seluvpn-tunnel-runner")));
    }

    void status_data()
    {
        QTest::addColumn<bool>("interfacePresent");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("process");
        QTest::addColumn<bool>("alive");
        QTest::newRow("no interface") << false << "userspace" << "wireguard-go" << false;
        QTest::newRow("kernel interface") << true << "kernel" << "" << true;
        QTest::newRow("wireguard-go running") << true << "userspace" << "wireguard-go" << true;
        QTest::newRow("pid of another program") << true << "userspace" << "other" << false;
        QTest::newRow("pid gone") << true << "userspace" << "gone" << false;
    }
    void status()
    {
        QFETCH(bool, interfacePresent);
        QFETCH(QString, mode);
        QFETCH(QString, process);
        QFETCH(bool, alive);
        if (interfacePresent)
            QDir().mkpath(path("sys/seluvpn0"));
        write(path("run/mode"), mode.toLatin1() + "\n");
        // A process whose name is wireguard-go, started (and ended) by this test.
        QProcess sleeper;
        const QString program = path(process == QLatin1String("other") ? "other" : "wireguard-go");
        QVERIFY(QFile::link(QStandardPaths::findExecutable("sleep"), program));
        qint64 pid = 0;
        if (!process.isEmpty()) {
            sleeper.start(program, {QStringLiteral("30")});
            QVERIFY(sleeper.waitForStarted());
            pid = sleeper.processId();
            if (process == QLatin1String("gone")) {
                sleeper.kill();
                sleeper.waitForFinished();
            }
        }
        write(path("run/wireguard-go.pid"), QByteArray::number(pid) + "\n");
        LinuxTunnelBackend backend(options());
        QCOMPARE(backend.isTunnelAlive(), alive);
        sleeper.kill();
        sleeper.waitForFinished();
    }

    void transfer_data()
    {
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<QByteArray>("rx");
        QTest::addColumn<std::optional<TransferReading>>("expected");
        QTest::newRow("counters") << QByteArray("seluvpn0\n") << QByteArray("345\n")
                                  << std::optional(TransferReading{345, 890});
        QTest::newRow("no marker") << QByteArray() << QByteArray("345\n") << std::optional<TransferReading>();
        QTest::newRow("unreadable count") << QByteArray("seluvpn0\n") << QByteArray("x\n")
                                          << std::optional<TransferReading>();
        QTest::newRow("marker leaves the directory") << QByteArray("../seluvpn0\n") << QByteArray("345\n")
                                                     << std::optional<TransferReading>();
    }
    void transfer()
    {
        QFETCH(QByteArray, marker);
        QFETCH(QByteArray, rx);
        QFETCH(std::optional<TransferReading>, expected);
        if (!marker.isNull())
            write(path("run/iface"), marker);
        write(path("sys/seluvpn0/statistics/rx_bytes"), rx);
        write(path("sys/seluvpn0/statistics/tx_bytes"), "890\n");
        QCOMPARE(LinuxTunnelBackend(options()).readTransfer(), expected);
    }

    void leftovers_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("interfacePresent");
        QTest::addColumn<Leftovers>("expected");
        QTest::newRow("nothing") << QStringList{} << false << Leftovers::none;
        QTest::newRow("kernel tunnel still up") << QStringList{"run/iface", "run/mode"} << true << Leftovers::live;
        QTest::newRow("interface without its marker") << QStringList{} << true << Leftovers::stale;
        QTest::newRow("wireguard-go gone, interface left") << QStringList{"run/iface", "run/wireguard-go.pid"} << true
                                                           << Leftovers::stale;
        QTest::newRow("saved resolv.conf") << QStringList{"state/resolv.conf.saved"} << false << Leftovers::stale;
        QTest::newRow("resolvectl change") << QStringList{"state/dns-resolved"} << false << Leftovers::stale;
        QTest::newRow("recorded route") << QStringList{"run/routes"} << false << Leftovers::stale;
    }
    void leftovers()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, interfacePresent);
        QFETCH(Leftovers, expected);
        for (const QString &f : files)
            write(path(f), f.endsWith(QLatin1String("mode")) ? "kernel\n" : f.endsWith(QLatin1String("pid")) ? "0\n" : "x\n");
        if (interfacePresent)
            QDir().mkpath(path("sys/seluvpn0"));
        if (files.contains(QStringLiteral("run/wireguard-go.pid")))
            write(path("run/mode"), "userspace\n");
        QCOMPARE(LinuxTunnelBackend(options()).inspectLeftovers(), expected);
    }
};

QTEST_GUILESS_MAIN(TestLinuxBackend)
#include "tst_linux_backend.moc"
