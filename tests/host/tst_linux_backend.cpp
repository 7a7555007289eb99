// The Linux back end's runner (pkexec or bash), the privileged runner's own
// checks, the polkit action, and how status and counters are read from the
// system's files. No root needed; the real tunnel is under linux-tunnel.
#include <linux/linux_tunnel_backend.h>
#include <tunnel_error.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <unistd.h>

using namespace selu::host;

Q_DECLARE_METATYPE(std::optional<TransferReading>)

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
        o.runner = QStringLiteral(SELU_TUNNEL_RUNNER_SOURCE);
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
        qputenv("STANDIN_DIR", m_dir->path().toLocal8Bit());
    }

    void runnerOutcomes_data()
    {
        QTest::addColumn<bool>("asRoot");
        QTest::addColumn<QString>("pkexecMode");
        QTest::addColumn<int>("scriptStatus");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("pkexec, success") << false << "run" << 0 << "true";
        QTest::newRow("pkexec, script fails") << false << "run" << 1 << "false";
        QTest::newRow("pkexec, dialog dismissed") << false << "dismiss" << 0 << "userCancelled";
        QTest::newRow("pkexec, not authorized") << false << "refuse" << 0 << "false";
        QTest::newRow("root, success") << true << "run" << 0 << "true";
        QTest::newRow("root, script fails") << true << "run" << 1 << "false";
    }
    void runnerOutcomes()
    {
        QFETCH(bool, asRoot);
        QFETCH(QString, pkexecMode);
        QFETCH(int, scriptStatus);
        QFETCH(QString, outcome);
        LinuxBackendOptions o = options();
        o.runAsRoot = asRoot;
        LinuxTunnelBackend backend(o);
        qputenv("STANDIN_PKEXEC", pkexecMode.toLatin1());
        if (outcome != QLatin1String("true"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^TunnelManager: Setup failed: "));
        const QString script = QStringLiteral("#!/bin/bash\ntouch \"$STANDIN_DIR/ran\"\nexit %1\n").arg(scriptStatus);
        QString result;
        try {
            result = backend.runWithAdminPrivileges(script) ? "true" : "false";
        } catch (const TunnelFailure &f) {
            QCOMPARE(f.error(), std::optional(TunnelError::userCancelled));
            result = "userCancelled";
        }
        qunsetenv("STANDIN_PKEXEC");
        QCOMPARE(result, outcome);
        const QString scriptPath = backend.privateDirectory(false) + "/seluvpn_setup.sh";
        QVERIFY(!QFileInfo::exists(scriptPath));
        QCOMPARE(QFileInfo::exists(path("ran")), pkexecMode == QLatin1String("run"));
        QFile args(path("pkexec-args"));
        if (asRoot) {
            QVERIFY(!args.exists());
        } else {
            QVERIFY(args.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(args.readAll()), o.runner + "\n" + scriptPath + "\n");
        }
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
            backend.runWithAdminPrivileges(QStringLiteral("#!/bin/bash\n"));
            QFAIL("expected a system error");
        } catch (const TunnelFailure &f) {
            QVERIFY(!f.error());
            QVERIFY(!f.description().isEmpty());
        }
        QVERIFY(!QFileInfo::exists(backend.privateDirectory(false) + "/seluvpn_setup.sh"));
    }

    void privilegedRunnerRefusesForeignScripts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("own script runs") << "own" << 0;
        QTest::newRow("relative path") << "relative" << 2;
        QTest::newRow("symbolic link") << "link" << 2;
        QTest::newRow("writable by others") << "writable" << 2;
        QTest::newRow("another user's") << "foreign" << 2;
        QTest::newRow("no argument") << "none" << 2;
    }
    void privilegedRunnerRefusesForeignScripts()
    {
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        if (kind == QLatin1String("foreign") && ::geteuid() != 0)
            QSKIP("needs root to hand a file to another account");
        const QString script = path("job.sh");
        write(script, "#!/bin/bash\nexit 0\n", kOwnerRwx);
        QStringList args{script};
        if (kind == QLatin1String("relative")) {
            args = {QStringLiteral("job.sh")};
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(script, path("link.sh")));
            args = {path("link.sh")};
        } else if (kind == QLatin1String("writable")) {
            QVERIFY(QFile::setPermissions(script, kOwnerRwx | QFileDevice::WriteGroup | QFileDevice::ReadGroup));
        } else if (kind == QLatin1String("foreign")) {
            QCOMPARE(::chown(QFile::encodeName(script).constData(), 65534, 65534), 0);
        } else if (kind == QLatin1String("none")) {
            args.clear();
        }
        QProcess runner;
        runner.setWorkingDirectory(m_dir->path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PKEXEC_UID"), QString::number(::getuid()));
        runner.setProcessEnvironment(env);
        runner.start(QStringLiteral(SELU_TUNNEL_RUNNER_SOURCE), args);
        QVERIFY(runner.waitForFinished());
        QCOMPARE(runner.exitCode(), exitCode);
    }

    void polkitActionCoversTheRunnerOnly()
    {
        QFile policy(QStringLiteral(SELU_POLKIT_POLICY_SOURCE));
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

    void leftoversAreReported()
    {
        LinuxTunnelBackend backend(options());
        backend.reportLeftovers(); // nothing left: silent
        QDir().mkpath(path("sys/seluvpn0"));
        write(path("state/resolv.conf.saved"), "nameserver 192.0.2.1\n");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("interface seluvpn0 is left from an earlier run"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("a DNS change is left from an earlier run"));
        backend.reportLeftovers();
    }
};

QTEST_GUILESS_MAIN(TestLinuxBackend)
#include "tst_linux_backend.moc"
