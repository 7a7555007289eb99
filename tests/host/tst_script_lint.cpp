// Every script the host can generate is valid bash (the administrator command
// valid sh) and clean under shellcheck.
#include <linux/linux_scripts.h>
#include <macos/macos_scripts.h>
#include <tunnel_config.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace selu::host;

// Generates host scripts from fixed sample settings and checks each one without running it. Each
// slot builds scripts for one platform and hands them to lint(), which writes the text into the
// shared temporary directory, has the shell parse it and then runs shellcheck on the same file.
// initTestCase() has to pass first, since Qt Test runs no test slot after it fails.
class TestScriptLint : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Three settings that steer the generators down different paths: every field set, optional
    // fields absent, and values full of shell metacharacters.
    static QList<TunnelSettings> variants()
    {
        TunnelSettings full;
        full.configPath = QStringLiteral("/tmp/seluvpn-1000/seluvpn.conf");
        full.address = QStringLiteral("10.66.0.2/32, fd66::2/128");
        full.dns = QStringLiteral("1.1.1.1, 2606:4700:4700::1111");
        full.allowedIps = QStringLiteral("0.0.0.0/0, ::/0");
        full.endpoint = QStringLiteral("[2001:db8::1]:51820");
        full.publicKey = QStringLiteral("xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=");
        full.privateKey = QStringLiteral("yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=");
        full.presharedKey = QStringLiteral("FpCyhws9cxwWoV4xELtfJvjJN+zQVRPISllRWgeopVE=");
        full.keepalive = QStringLiteral("25");

        // Starts as a copy of full, so only the differences are listed: an address with no prefix
        // length, a host name as endpoint, and DNS, preshared key and keepalive unset rather than
        // empty.
        TunnelSettings bare = full;
        bare.address = QStringLiteral("10.66.0.2");
        bare.dns.reset();
        bare.allowedIps = QStringLiteral("10.0.0.0/8, fd00::/64");
        bare.endpoint = QStringLiteral("vpn.example.com:51820");
        bare.presharedKey.reset();
        bare.keepalive.reset();

        TunnelSettings hostile = full;
        hostile.configPath = QStringLiteral("/tmp/it's \"$(id)\"/seluvpn.conf");
        hostile.address = QStringLiteral("10.0.0.2'`id`;$HOME");
        // A null string still counts as a set value, unlike the reset() in bare, so this covers
        // DNS that is present but empty.
        hostile.dns = QString();
        hostile.endpoint = QStringLiteral("h'$(id):1");
        return {full, bare, hostile};
    }

    static KillSwitchSettings killSwitch()
    {
        return {true, {QStringLiteral("198.51.100.4:443"), QStringLiteral("[2001:db8::4]:8443")}};
    }

    // The QVERIFY macros return from this helper only, so after a failure the calling slot goes on
    // to its next script and one run can report several bad ones. The name doubles as the file
    // name and as the label in failure messages.
    void lint(const QString &name, const QString &script, const QString &shell = QStringLiteral("bash"))
    {
        QVERIFY2(!script.isEmpty(), qPrintable(name));
        const QString path = m_dir.filePath(name);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(script.toUtf8());
        // Closing flushes the buffered text, so both child processes read the complete script.
        f.close();

        QProcess syntax;
        // With -n the shell parses the file and executes nothing, which is why the hostile values
        // can be used here.
        syntax.start(QStringLiteral("/bin/") + shell, {QStringLiteral("-n"), path});
        QVERIFY(syntax.waitForFinished());
        QVERIFY2(syntax.exitCode() == 0, qPrintable(name + ": " + QString::fromUtf8(syntax.readAllStandardError())));

        QProcess shellcheck;
        shellcheck.start(QStringLiteral("shellcheck"),
                         {QStringLiteral("--shell=") + shell, QStringLiteral("--severity=warning"), path});
        QVERIFY(shellcheck.waitForFinished(60000));
        QVERIFY2(shellcheck.exitCode() == 0,
                 qPrintable(name + ":\n" + QString::fromUtf8(shellcheck.readAllStandardOutput())));
    }

private Q_SLOTS:
    // A missing shellcheck fails the run instead of skipping it, so the lint cannot silently go
    // unchecked.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (QStandardPaths::findExecutable(QStringLiteral("shellcheck")).isEmpty())
            QFAIL("shellcheck is not installed (scripts/install-deps installs it)");
    }

    void macosScripts()
    {
        const MacosScriptPlaces places;
        const WireGuardGoSource wireguardGo{QStringLiteral("/Applications/Selu VPN.app/Contents/Resources/wireguard-go"),
                                            QByteArray(64, 'f')};
        for (const TeardownKind kind : {TeardownKind::everything, TeardownKind::keepBlock, TeardownKind::blockOnly})
            lint(QStringLiteral("macos-teardown-%1.sh").arg(int(kind)), macosTeardownScript(places, kind));
        int i = 0;
        for (const TunnelSettings &s : variants()) {
            lint(QStringLiteral("macos-setup-%1.sh").arg(i), macosSetupScript(places, wireguardGo, s));
            // The increment sits in the last use of i, so both scripts of one variant share its
            // number.
            lint(QStringLiteral("macos-setup-blocking-%1.sh").arg(i++), macosSetupScript(places, wireguardGo, s, killSwitch()));
        }
        KillSwitchSettings local = killSwitch();
        local.allowLocalNetwork = true;
        lint(QStringLiteral("macos-firewall.sh"), macosFirewallScript(places, killSwitch()));
        lint(QStringLiteral("macos-firewall-local.sh"), macosFirewallScript(places, local));
        // The command osascript runs as administrator, under the shell "do shell script" uses.
        lint(QStringLiteral("macos-admin-command.sh"),
             macosAdminCommand(places, QStringLiteral("/private/var/folders/x/it's \"$(id)\"/seluvpn_setup.sh"),
                               QByteArray(64, 'f')),
             QStringLiteral("sh"));
    }

    void linuxScripts()
    {
        for (const auto dns : {LinuxScriptPlaces::DnsMode::automatic, LinuxScriptPlaces::DnsMode::resolvConf}) {
            // File names that leave out the DNS mode, like the teardown ones, are overwritten on
            // the second pass; each script has already been checked by then.
            LinuxScriptPlaces places;
            places.wireguardGo = QStringLiteral("/usr/bin/wireguard-go");
            places.wg = QStringLiteral("/usr/bin/wg");
            places.dnsMode = dns;
            for (const TeardownKind kind : {TeardownKind::everything, TeardownKind::keepBlock, TeardownKind::blockOnly})
                lint(QStringLiteral("linux-teardown-%1.sh").arg(int(kind)), linuxTeardownScript(places, kind));
            int i = 0;
            for (const TunnelSettings &s : variants()) {
                lint(QStringLiteral("linux-setup-%1-%2.sh").arg(int(dns)).arg(i), linuxSetupScript(places, s));
                lint(QStringLiteral("linux-setup-blocking-%1-%2.sh").arg(int(dns)).arg(i),
                     linuxSetupScript(places, s, killSwitch()));
                // Same settings and kill switch as the blocking script above, but starting from an
                // interface that is already prepared; i advances only here, after all three names
                // have used it.
                lint(QStringLiteral("linux-setup-prepared-%1-%2.sh").arg(int(dns)).arg(i++),
                     linuxSetupScript(places, s, killSwitch(), SetupStart::onPreparedInterface));
            }
            lint(QStringLiteral("linux-prepare-%1.sh").arg(int(dns)), linuxPrepareScript(places));
            lint(QStringLiteral("linux-unprepare-%1.sh").arg(int(dns)), linuxUnprepareScript(places));
            KillSwitchSettings local = killSwitch();
            local.allowLocalNetwork = true;
            lint(QStringLiteral("linux-firewall-%1.sh").arg(int(dns)), linuxFirewallScript(places, killSwitch()));
            lint(QStringLiteral("linux-firewall-local-%1.sh").arg(int(dns)), linuxFirewallScript(places, local));
        }
    }
};

// Supplies main() with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestScriptLint)
#include "tst_script_lint.moc"
