// The macOS setup and teardown scripts, run by bash against stand-in tools,
// and the osascript runner against a stand-in osascript.
#include "standin_sandbox.h"

#include <macos/macos_tunnel_backend.h>
#include <tunnel_error.h>
#include <tunnel_manager.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace selu::host;
using selu::test::StandInSandbox;

using Calls = QList<QStringList>;

namespace {

const QString kPrivateKey = QStringLiteral("yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=");
const QString kPublicKey = QStringLiteral("xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=");
const QString kPresharedKey = QStringLiteral("FpCyhws9cxwWoV4xELtfJvjJN+zQVRPISllRWgeopVE=");

QString hexOf(const QString &base64)
{
    return QString::fromLatin1(QByteArray::fromBase64(base64.toLatin1()).toHex());
}

TunnelSettings baseSettings(const QString &configPath = QStringLiteral("/private/seluvpn.conf"))
{
    TunnelSettings s;
    s.configPath = configPath;
    s.address = QStringLiteral("10.66.0.2/32");
    s.allowedIps = QStringLiteral("0.0.0.0/0");
    s.endpoint = QStringLiteral("203.0.113.7:51820");
    s.publicKey = kPublicKey;
    s.privateKey = kPrivateKey;
    return s;
}

QStringList cmd(const QString &line)
{
    return line.split(QLatin1Char(' '));
}

Calls only(const Calls &calls, const QStringList &names)
{
    Calls out;
    for (const QStringList &c : calls)
        if (names.contains(c.first()))
            out.append(c);
    return out;
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

} // namespace

class TestMacosScripts : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<StandInSandbox> m_box;

    MacosTunnelBackend backend() const { return MacosTunnelBackend(m_box->options()); }

private Q_SLOTS:
    void init()
    {
        m_box = std::make_unique<StandInSandbox>();
        QVERIFY(m_box->isValid());
    }

    void fullSetupOverTheSocket()
    {
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        TunnelSettings s = baseSettings();
        s.allowedIps = QStringLiteral("0.0.0.0/0, ::/0");
        s.dns = QStringLiteral("1.1.1.1, 9.9.9.9");
        s.presharedKey = kPresharedKey;
        s.keepalive = QStringLiteral("25");
        const auto run = m_box->runScript(backend().buildSetupScript(s));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("errno=0\nVPN connected successfully\n"));

        const QString sock = m_box->socketDir() + QStringLiteral("/utun7.sock");
        const Calls expected{
            cmd("pkill -f wireguard-go.*utun"),
            cmd("wireguard-go utun"),
            cmd("ifconfig utun7 inet 10.66.0.2 10.66.0.2 up"),
            cmd("ifconfig utun7 mtu 1420"),
            cmd("ifconfig utun7"),
            {"nc", "-U", sock},
            cmd("netstat -rn"),
            cmd("route -n add -host 203.0.113.7 192.168.1.1"),
            cmd("route -n add -net 0.0.0.0/1 -interface utun7"),
            cmd("route -n add -net 128.0.0.0/1 -interface utun7"),
            cmd("route -n add -inet6 -net ::/1 -interface utun7"),
            cmd("route -n add -inet6 -net 8000::/1 -interface utun7"),
            cmd("networksetup -listallnetworkservices"),
            cmd("networksetup -getdnsservers Wi-Fi"),
            cmd("networksetup -setdnsservers Wi-Fi 1.1.1.1 9.9.9.9"),
            cmd("dscacheutil -flushcache"),
            cmd("killall -HUP mDNSResponder"),
            cmd("ifconfig utun7"),
            cmd("netstat -rn"),
        };
        Calls actual = m_box->calls();
        // Waits are stand-ins that return at once; their order against the
        // backgrounded wireguard-go is not fixed.
        actual.removeIf([](const QStringList &c) { return c.first() == QLatin1String("sleep"); });
        QCOMPARE(actual, expected);

        const QStringList request{"set=1",
                                  "private_key=" + hexOf(kPrivateKey),
                                  "public_key=" + hexOf(kPublicKey),
                                  "preshared_key=" + hexOf(kPresharedKey),
                                  "endpoint=203.0.113.7:51820",
                                  "allowed_ip=0.0.0.0/0",
                                  "allowed_ip=::/0",
                                  "persistent_keepalive_interval=25",
                                  "",
                                  ""};
        QCOMPARE(QString::fromLatin1(m_box->readFile("nc-request")).split('\n'), request);

        QCOMPARE(m_box->readFile("tmp/seluvpn_iface"), QByteArray("utun7\n"));
        QCOMPARE(statOf(m_box->path("tmp/seluvpn_iface")).st_mode & 0777, mode_t(0644));
        QCOMPARE(m_box->readFile("tmp/seluvpn_original_dns.txt"), QByteArray("192.168.1.1\n"));
        QCOMPARE(m_box->readFile("tmp/seluvpn_route"), QByteArray("203.0.113.7\n"));

        const QString log = QString::fromUtf8(m_box->readFile("tmp/seluvpn_wg.log"));
        QVERIFY(log.startsWith("=== SeluVPN WireGuard Setup ===\n"));
        for (const char *line : {"Starting wireguard-go...", "Found socket: ", "Found interface from socket: utun7",
                                 "Configuring interface utun7 with IP 10.66.0.2", "Socket found at ",
                                 "Using UAPI via socket", "Original gateway: 192.168.1.1 via en0",
                                 "Added exclusion route for VPN server",
                                 "Added split tunnel routes (0.0.0.0/1 and 128.0.0.0/1)",
                                 "Added IPv6 split-tunnel routes (::/1 and 8000::/1)", "VPN connected successfully"})
            QVERIFY2(log.contains(QLatin1String(line)), line);
        for (const QString &secret : {kPrivateKey, hexOf(kPrivateKey), kPresharedKey, hexOf(kPresharedKey)})
            QVERIFY(!log.contains(secret));
    }

    void wgToolWithoutOptionalParts()
    {
        // wg names a key it cannot read in its message.
        m_box->addWg("echo \"Key is not the correct length or format: \\`" + kPrivateKey + "'\" >&2\nexit 1\n");
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        TunnelSettings s = baseSettings();
        s.allowedIps = QStringLiteral("10.0.0.0/8,,192.168.0.0/16 ");
        const auto run = m_box->runScript(backend().buildSetupScript(s));
        QCOMPARE(run.exitCode, 0);
        const Calls calls = m_box->calls();
        QCOMPARE(only(calls, {"wg", "nc", "networksetup", "dscacheutil"}),
                 (Calls{{"wg", "setconf", "utun7", "/private/seluvpn.conf"}}));
        QCOMPARE(only(calls, {"route"}), (Calls{cmd("route -n add -host 203.0.113.7 192.168.1.1"),
                                                cmd("route -n add -net 10.0.0.0/8 -interface utun7"),
                                                cmd("route -n add -net 192.168.0.0/16 -interface utun7")}));
        QVERIFY(!QFileInfo::exists(m_box->path("tmp/seluvpn_original_dns.txt")));
        const QByteArray log = m_box->readFile("tmp/seluvpn_wg.log");
        QVERIFY(log.contains("Using wg command"));
        QVERIFY(log.contains("Key is not the correct length or format: (value hidden)"));
        QVERIFY(!log.contains(kPrivateKey.toLatin1()));
    }

    void socketRequestLines_data()
    {
        QTest::addColumn<bool>("preshared");
        QTest::addColumn<bool>("keepalive");
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("bare") << false << false << "10.0.0.0/8"
                              << QStringList{"endpoint=203.0.113.7:51820", "allowed_ip=10.0.0.0/8", "", ""};
        QTest::newRow("keepalive, other IPv6 network")
            << false << true << "fd00::/64"
            << QStringList{"endpoint=203.0.113.7:51820", "allowed_ip=fd00::/64", "persistent_keepalive_interval=25",
                           "", ""};
        QTest::newRow("preshared right after public key")
            << true << false << "0.0.0.0/0"
            << QStringList{"preshared_key=" + hexOf(kPresharedKey), "endpoint=203.0.113.7:51820",
                           "allowed_ip=0.0.0.0/0", "", ""};
    }
    void socketRequestLines()
    {
        QFETCH(bool, preshared);
        QFETCH(bool, keepalive);
        QFETCH(QString, allowed);
        QFETCH(QStringList, tail);
        QVERIFY(m_box->makeSocket(QStringLiteral("utun2")));
        TunnelSettings s = baseSettings();
        s.allowedIps = allowed;
        if (preshared)
            s.presharedKey = kPresharedKey;
        if (keepalive)
            s.keepalive = QStringLiteral("25");
        QCOMPARE(m_box->runScript(backend().buildSetupScript(s)).exitCode, 0);
        const QStringList lines = QString::fromLatin1(m_box->readFile("nc-request")).split('\n');
        QCOMPARE(lines.mid(0, 3),
                 (QStringList{"set=1", "private_key=" + hexOf(kPrivateKey), "public_key=" + hexOf(kPublicKey)}));
        QCOMPARE(lines.mid(3), tail);
        if (allowed == QLatin1String("fd00::/64"))
            QCOMPARE(only(m_box->calls(), {"route"}).last(), cmd("route -n add -inet6 -net fd00::/64 -interface utun2"));
    }

    void exclusionRoute_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<bool>("withDefaultRoute");
        QTest::addColumn<Calls>("expected");
        QTest::newRow("IPv4") << "203.0.113.7:51820" << true
                              << Calls{cmd("route -n add -host 203.0.113.7 192.168.1.1")};
        QTest::newRow("host name, resolved by route")
            << "vpn.example.com:51820" << true << Calls{cmd("route -n add -host vpn.example.com 192.168.1.1")};
        QTest::newRow("bracketed IPv6 through the IPv6 gateway")
            << "[2001:db8::1]:51820" << true << Calls{cmd("route -n add -inet6 -host 2001:db8::1 fe80::1%en0")};
        QTest::newRow("no default route") << "203.0.113.7:51820" << false << Calls{};
    }
    void exclusionRoute()
    {
        QFETCH(QString, endpoint);
        QFETCH(bool, withDefaultRoute);
        QFETCH(Calls, expected);
        if (!withDefaultRoute)
            m_box->writeFile("netstat-rn", "Routing tables\n\nInternet:\n127  127.0.0.1  UCS  lo0\n");
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        TunnelSettings s = baseSettings();
        s.endpoint = endpoint;
        s.allowedIps = QStringLiteral("10.0.0.0/8");
        QCOMPARE(m_box->runScript(backend().buildSetupScript(s)).exitCode, 0);
        Calls routes = only(m_box->calls(), {"route"});
        routes.removeLast(); // the 10.0.0.0/8 network route
        QCOMPARE(routes, expected);
        QCOMPARE(QFileInfo::exists(m_box->path("tmp/seluvpn_route")), !expected.isEmpty());
    }

    void interfaceDiscovery_data()
    {
        QTest::addColumn<QString>("socket");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("interfaceName");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing at all") << "" << "" << 1 << "" << "No interface found";
        QTest::newRow("name only in the log, socket never comes")
            << "" << "INFO: (utun3) 2024/01/01 Starting wireguard-go" << 1 << "utun3" << "Socket not found at ";
        QTest::newRow("stale socket is taken") << "utun9" << "INFO: (utun4) started" << 0 << "utun9" << "";
    }
    void interfaceDiscovery()
    {
        QFETCH(QString, socket);
        QFETCH(QString, printed);
        QFETCH(int, exitCode);
        QFETCH(QString, interfaceName);
        QFETCH(QString, error);
        if (!socket.isEmpty())
            QVERIFY(m_box->makeSocket(socket));
        const auto run = m_box->runScript(backend().buildSetupScript(baseSettings()), {"STANDIN_WG_PRINT=" + printed});
        QCOMPARE(run.exitCode, exitCode);
        if (!error.isEmpty()) {
            QVERIFY2(run.err.contains(error), qPrintable(run.err));
            // The log travels with the error, never a key.
            QVERIFY(run.err.contains("=== SeluVPN WireGuard Setup ==="));
            QVERIFY(!run.err.contains(kPrivateKey));
        }
        if (error.startsWith(QLatin1String("Socket not found")))
            QVERIFY(run.err.contains(m_box->socketDir() + "/" + interfaceName + ".sock"));
        QCOMPARE(QString::fromLatin1(m_box->readFile("tmp/seluvpn_iface")).trimmed(), interfaceName);
        if (exitCode != 0)
            QVERIFY(only(m_box->calls(), {"route", "networksetup"}).isEmpty());
    }

    void hostileValuesStayLiteral()
    {
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        const QString pwned = m_box->path("pwned");
        const QString inject = "'; touch " + pwned + "; echo '";
        const QString longEntry = QString(100000, QLatin1Char('7'));
        TunnelSettings s = baseSettings("/private/my \"conf\" $(touch " + pwned + ").conf");
        s.address = "10.0.0.2" + inject;
        s.allowedIps = "10.1.0.0/16;touch " + pwned + ", `touch " + pwned + "`, " + longEntry;
        s.endpoint = "$(touch " + pwned + "):51820";
        s.dns = "1.1.1.1\n$HOME";
        s.keepalive = "25\nset=1";
        s.publicKey = "a'b";
        m_box->addWg();
        const auto run = m_box->runScript(backend().buildSetupScript(s));
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!QFileInfo::exists(pwned));
        const Calls calls = m_box->calls();
        const QString ifaceAddress = interfaceAddress(s.address); // cut at the first "/"
        QVERIFY(ifaceAddress.contains(inject.left(inject.indexOf(QLatin1Char('/')))));
        QVERIFY(calls.contains(QStringList{"ifconfig", "utun7", "inet", ifaceAddress, ifaceAddress, "up"}));
        QVERIFY(calls.contains(QStringList{"wg", "setconf", "utun7", s.configPath}));
        QVERIFY(calls.contains(QStringList{"route", "-n", "add", "-host", "$(touch " + pwned + ")", "192.168.1.1"}));
        for (const QString &entry : {"10.1.0.0/16;touch " + pwned, "`touch " + pwned + "`", longEntry})
            QVERIFY(calls.contains(QStringList{"route", "-n", "add", "-net", entry, "-interface", "utun7"}));
        QVERIFY(calls.contains(QStringList{"networksetup", "-setdnsservers", "Wi-Fi", "1.1.1.1", "$HOME"}));
    }

    void hostileValuesReachTheSocketLiterally()
    {
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        TunnelSettings s = baseSettings();
        s.endpoint = "h$(id):1";
        s.allowedIps = "`id`/32";
        QCOMPARE(m_box->runScript(backend().buildSetupScript(s)).exitCode, 0);
        const QStringList lines = QString::fromLatin1(m_box->readFile("nc-request")).split('\n');
        QCOMPARE(lines.mid(3, 2), (QStringList{"endpoint=h$(id):1", "allowed_ip=`id`/32"}));
    }

    void rootFilesNeverFollowLinks()
    {
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        const QStringList shared{"seluvpn_wg.log", "seluvpn_iface", "seluvpn_original_dns.txt", "seluvpn_route"};
        for (const QString &name : shared) {
            m_box->writeFile("victim-" + name, "victim\n");
            QVERIFY(QFile::link(m_box->path("victim-" + name), m_box->path("tmp/" + name)));
        }
        TunnelSettings s = baseSettings();
        s.dns = QStringLiteral("1.1.1.1");
        QCOMPARE(m_box->runScript(backend().buildSetupScript(s)).exitCode, 0);
        for (const QString &name : shared) {
            QCOMPARE(m_box->readFile("victim-" + name), QByteArray("victim\n"));
            const struct stat st = statOf(m_box->path("tmp/" + name));
            QVERIFY2(S_ISREG(st.st_mode), qPrintable(name));
            QCOMPARE(st.st_uid, ::geteuid());
        }
        QCOMPARE(m_box->readFile("tmp/seluvpn_iface"), QByteArray("utun7\n"));
        // The planted route record was not taken for ours.
        QVERIFY(!m_box->calls().contains(QStringList{"route", "-n", "delete", "-host", "victim"}));
    }

    void filesOfAnotherAccountAreReplaced()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to plant a file owned by another account");
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        for (const char *name : {"tmp/seluvpn_iface", "tmp/seluvpn_route", "tmp/seluvpn_wg.log"}) {
            m_box->writeFile(name, "203.0.113.99\n");
            QCOMPARE(::chown(QFile::encodeName(m_box->path(name)).constData(), 65534, 65534), 0);
        }
        QCOMPARE(m_box->runScript(backend().buildSetupScript(baseSettings())).exitCode, 0);
        QVERIFY(!m_box->calls().contains(QStringList{"route", "-n", "delete", "-host", "203.0.113.99"}));
        for (const char *name : {"tmp/seluvpn_iface", "tmp/seluvpn_route", "tmp/seluvpn_wg.log"})
            QCOMPARE(statOf(m_box->path(name)).st_uid, uid_t(0));
        QCOMPARE(m_box->readFile("tmp/seluvpn_iface"), QByteArray("utun7\n"));
    }

    void setupRemovesItsOwnStaleExclusionRoute()
    {
        QVERIFY(m_box->makeSocket(QStringLiteral("utun7")));
        m_box->writeFile("tmp/seluvpn_route", "198.51.100.4\n");
        QCOMPARE(m_box->runScript(backend().buildSetupScript(baseSettings())).exitCode, 0);
        const Calls routes = only(m_box->calls(), {"route"});
        QCOMPARE(routes.first(), cmd("route -n delete -host 198.51.100.4"));
        QCOMPARE(m_box->readFile("tmp/seluvpn_route"), QByteArray("203.0.113.7\n"));
    }

    void teardown_data()
    {
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<bool>("foreignOwner");
        QTest::addColumn<Calls>("dnsCalls");
        const Calls listing{cmd("networksetup -listallnetworkservices")};
        QTest::newRow("saved servers") << QByteArray("1.1.1.1\n9.9.9.9\n") << false
                                       << listing + Calls{cmd("networksetup -setdnsservers Wi-Fi 1.1.1.1 9.9.9.9")};
        QTest::newRow("no servers were set")
            << QByteArray("There aren't any DNS Servers set on Wi-Fi.\n") << false
            << listing + Calls{cmd("networksetup -setdnsservers Wi-Fi Empty")};
        QTest::newRow("empty answer") << QByteArray("") << false
                                      << listing + Calls{cmd("networksetup -setdnsservers Wi-Fi Empty")};
        QTest::newRow("nothing saved") << QByteArray() << false << listing;
        QTest::newRow("planted by another account") << QByteArray("6.6.6.6\n") << true << listing;
    }
    void teardown()
    {
        QFETCH(QByteArray, saved);
        QFETCH(bool, foreignOwner);
        QFETCH(Calls, dnsCalls);
        if (foreignOwner && ::geteuid() != 0)
            QSKIP("needs root to plant a file owned by another account");
        if (!saved.isNull()) {
            m_box->writeFile("tmp/seluvpn_original_dns.txt", saved);
            if (foreignOwner)
                QCOMPARE(::chown(QFile::encodeName(m_box->path("tmp/seluvpn_original_dns.txt")).constData(), 65534,
                                 65534),
                         0);
        }
        m_box->writeFile("tmp/seluvpn_iface", "utun7\n");
        m_box->writeFile("tmp/seluvpn_route", "203.0.113.7\n");
        const auto run = m_box->runScript(backend().teardownScript());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("VPN disconnected\n"));
        const Calls calls = m_box->calls();
        QCOMPARE(calls.first(), cmd("pkill -f wireguard-go.*utun"));
        QCOMPARE(only(calls, {"route"}), Calls{cmd("route -n delete -host 203.0.113.7")});
        QCOMPARE(only(calls, {"networksetup"}), dnsCalls);
        QCOMPARE(only(calls, {"dscacheutil", "killall"}),
                 (Calls{cmd("dscacheutil -flushcache"), cmd("killall -HUP mDNSResponder")}));
        for (const char *gone : {"tmp/seluvpn_original_dns.txt", "tmp/seluvpn_iface", "tmp/seluvpn_route"})
            QVERIFY2(!QFileInfo::exists(m_box->path(gone)), gone);
    }

    void teardownWithNothingUpIsHarmless()
    {
        const auto run = m_box->runScript(backend().teardownScript());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(only(m_box->calls(), {"route"}).isEmpty());
    }

    void wireguardGoLookup()
    {
        MacosBackendOptions o = m_box->options();
        QCOMPARE(MacosTunnelBackend(o).wireguardGoPath(), m_box->path("res/wireguard-go"));
        o.resourceDir = m_box->path("priv");
        QDir().mkpath(m_box->path("priv/Resources"));
        m_box->writeFile("priv/Resources/wireguard-go", "");
        QCOMPARE(MacosTunnelBackend(o).wireguardGoPath(), m_box->path("priv/Resources/wireguard-go"));
        o.resourceDir = m_box->path("bin");
        QCOMPARE(MacosTunnelBackend(o).wireguardGoPath(), QStringLiteral("/usr/local/bin/wireguard-go"));
        o.resourceDir.reset();
        QCOMPARE(MacosTunnelBackend(o).wireguardGoPath(), QStringLiteral("/usr/local/bin/wireguard-go"));
    }

    // --- the osascript runner ---------------------------------------------

    void runnerOutcomes_data()
    {
        QTest::addColumn<QString>("privateDir");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("scriptStatus");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("success") << "priv" << "run" << 0 << "true";
        QTest::newRow("path with space, quote, backslash and $()")
            << "priv/my \"tmp\" \\dir $(touch pwned)" << "run" << 0 << "true";
        QTest::newRow("script fails") << "priv" << "run" << 3 << "false";
        QTest::newRow("prompt cancelled") << "priv" << "cancel" << 0 << "userCancelled";
    }
    void runnerOutcomes()
    {
        QFETCH(QString, privateDir);
        QFETCH(QString, mode);
        QFETCH(int, scriptStatus);
        QFETCH(QString, outcome);
        QVERIFY(QDir().mkpath(m_box->path(privateDir)));
        QFile::setPermissions(m_box->path(privateDir), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        MacosBackendOptions o = m_box->options();
        o.privateBase = m_box->path(privateDir);
        MacosTunnelBackend b(o);
        qputenv("STANDIN_DIR", m_box->path().toLocal8Bit());
        qputenv("STANDIN_OSASCRIPT", mode.toLatin1());
        const QString script = QStringLiteral("#!/bin/bash\nstat -c %a \"$0\" > \"$STANDIN_DIR/mode\"\n"
                                              "echo broke >&2\nexit %1\n")
                                   .arg(scriptStatus);
        if (outcome != QLatin1String("true"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^TunnelManager: Setup failed: .*"));
        QString result;
        try {
            result = b.runWithAdminPrivileges(script) ? QStringLiteral("true") : QStringLiteral("false");
        } catch (const TunnelFailure &f) {
            QCOMPARE(f.error(), std::optional(TunnelError::userCancelled));
            result = QStringLiteral("userCancelled");
        }
        qunsetenv("STANDIN_OSASCRIPT");
        QCOMPARE(result, outcome);
        const QString path = o.privateBase + QStringLiteral("/seluvpn_setup.sh");
        QCOMPARE(only(m_box->calls(), {"osascript"}), (Calls{{"osascript", "-e", MacosTunnelBackend::appleScriptFor(path)}}));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(m_box->path("pwned")));
        if (mode == QLatin1String("run"))
            QCOMPARE(m_box->readFile("mode"), QByteArray("700\n"));
    }

    void runnerLaunchFailure()
    {
        MacosBackendOptions o = m_box->options();
        o.osascript = m_box->path("missing/osascript");
        MacosTunnelBackend b(o);
        try {
            b.runWithAdminPrivileges(QStringLiteral("#!/bin/bash\n"));
            QFAIL("expected a system error");
        } catch (const TunnelFailure &f) {
            QVERIFY(!f.error());
            QVERIFY(!f.description().isEmpty());
        }
        QVERIFY(!QFileInfo::exists(o.privateBase + QStringLiteral("/seluvpn_setup.sh")));
    }

    // --- the manager on this back end, end to end ----------------------------

    void managerAgainstStandIns()
    {
        QVERIFY(m_box->makeSocket(QStringLiteral("utun4")));
        m_box->writeFile("netstat-ibn",
                         "Name  Mtu   Network       Address  Ipkts Ierrs Ibytes Opkts Oerrs Obytes Coll\n"
                         "utun40 1420 <Link#19>  1 0 111 1 0 222 0\n"
                         "utun4 1420 10.66.0.2/32 10.66.0.2 1 - 5 1 - 6\n"
                         "utun4 1420 <Link#18> 12 0 345 67 0 890 0\n");
        qputenv("STANDIN_DIR", m_box->path().toLocal8Bit());
        TunnelManager manager(std::make_unique<MacosTunnelBackend>(m_box->options()));
        const QString config = "[Interface]\nPrivateKey = " + kPrivateKey
            + "\nAddress = 10.66.0.2/32\nDNS = 1.1.1.1\n\n[Peer]\nPublicKey = " + kPublicKey
            + "\nEndpoint = 203.0.113.7:51820\nAllowedIPs = 0.0.0.0/0\n";

        std::optional<std::optional<TunnelFailure>> started;
        manager.startTunnel(config, [&started](const std::optional<TunnelFailure> &f) { started = f; });
        QTRY_VERIFY_WITH_TIMEOUT(started.has_value(), 30000);
        QVERIFY2(!*started, qPrintable((*started)->description()));
        QVERIFY(manager.isConnected());
        const QString wgFile = manager.configPath().value();
        QCOMPARE(statOf(wgFile).st_mode & 0777, mode_t(0600));
        QVERIFY(m_box->calls().contains(QStringList{"networksetup", "-setdnsservers", "Wi-Fi", "1.1.1.1"}));

        QVERIFY(manager.getStatus());
        QCOMPARE(manager.currentTransfer(), std::optional(TransferReading{345, 890}));

        bool stopped = false;
        manager.stopTunnel([&stopped](const std::optional<TunnelFailure> &f) { stopped = !f; });
        QTRY_VERIFY_WITH_TIMEOUT(stopped, 30000);
        QVERIFY(!QFileInfo::exists(wgFile));
        QVERIFY(!QFileInfo::exists(m_box->path("tmp/seluvpn_iface")));
        m_box->clearCalls();
        QVERIFY(!manager.getStatus());
        QVERIFY(!manager.currentTransfer());
        QVERIFY(only(m_box->calls(), {"pgrep", "netstat"}).isEmpty());

        // The process went away: pgrep finds nothing and the flag drops.
        started.reset();
        manager.startTunnel(config, [&started](const std::optional<TunnelFailure> &f) { started = f; });
        QTRY_VERIFY_WITH_TIMEOUT(started.has_value(), 30000);
        qputenv("STANDIN_PGREP_STATUS", "1");
        QVERIFY(!manager.getStatus());
        qunsetenv("STANDIN_PGREP_STATUS");
        QVERIFY(!manager.isConnected());
        QCOMPARE(only(m_box->calls(), {"pgrep"}), (Calls{{"pgrep", "-f", "wireguard-go.*utun"}}));
    }
};

QTEST_GUILESS_MAIN(TestMacosScripts)
#include "tst_macos_scripts.moc"
