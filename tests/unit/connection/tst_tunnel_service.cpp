/*
 * Checks what the tunnel service sends over a message link for connect, disconnect and firewall
 * changes, and how the host's answers come back to the caller. A test awaits a call on the
 * service, which crosses the link to a fake host, then reads the calls that host recorded: their
 * method names, their arguments and the configuration text. For failures the host is first
 * scripted with an error for one method, and the test looks at the exception that await rethrows.
 * The mapping from a base URL to "host:port" is tested directly, with no host call.
 */
#include <core/services/tunnel_service.h>
#include <fixtures/await.h>
#include <fixtures/fake_tunnel_host.h>
#include <runtime/message_link.h>

#include <QTest>

using namespace selu;
using selu::test::await;
using selu::test::FakeTunnelHost;

namespace {
const QString kConfig = QStringLiteral("[Interface]\n"
                                       "PrivateKey = aGBhlL4pj42zrSDnsJAflG9jc32eoMFfiRYcmH9ze47=\n"
                                       "Address = 10.66.0.7/32, fd00::7/128\n"
                                       "DNS = 10.2.0.1\n"
                                       "\n"
                                       "[Peer]\n"
                                       "PublicKey = cGVlcnB1YmxpY2tleXBlZXJwdWJsaWNrZXlwZWVycHU=\n"
                                       "AllowedIPs = 10.0.0.0/8\n"
                                       "Endpoint = 203.0.113.5:51820\n");
} // namespace

class TestTunnelService : public QObject {
    Q_OBJECT

    runtime::MessageLink m_link;
    // Declared after the link it is built on, so it is destroyed before the link.
    std::unique_ptr<FakeTunnelHost> m_host;
    std::unique_ptr<TunnelService> m_tunnel;

private Q_SLOTS:
    // Qt Test runs this before each data row as well, so a row starts with an empty call list and
    // constFirst() is that row's own first call.
    void init()
    {
        m_host = std::make_unique<FakeTunnelHost>(m_link);
        m_tunnel = std::make_unique<TunnelService>(std::make_unique<DesktopTunnelService>(m_link));
    }
    void cleanup()
    {
        // Reverse order of init(): the service goes while its host still answers. The link itself
        // lives on for the next row.
        m_tunnel.reset();
        m_host.reset();
    }

    // What the host receives for a configuration and the user's DNS and kill-switch settings.
    void hostReceivesRewrittenConfig_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("dns");
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<QString>("expected");

        QString dnsReplaced = kConfig;
        dnsReplaced.replace(QStringLiteral("DNS = 10.2.0.1"), QStringLiteral("DNS = 1.1.1.1, 9.9.9.9"));
        QTest::newRow("dns line replaced, other lines kept") << kConfig << QStringLiteral("1.1.1.1 , 9.9.9.9") << false
                                                            << dnsReplaced;
        QTest::newRow("empty dns setting keeps the server's") << kConfig << QString() << false << kConfig;

        // With no DNS line to replace, the new one goes directly after Address, here ahead of
        // PrivateKey, not at the end of the section.
        const QString noDns = QStringLiteral("[Interface]\nAddress = 10.0.0.2/32\nPrivateKey = k\n[Peer]\n");
        QTest::newRow("dns added after address")
            << noDns << QStringLiteral("8.8.8.8,1.1.1.1") << false
            << QStringLiteral("[Interface]\nAddress = 10.0.0.2/32\nDNS = 8.8.8.8, 1.1.1.1\nPrivateKey = k\n[Peer]\n");
        QTest::newRow("trailing comma kept as an empty entry")
            << QStringLiteral("dns=1.2.3.4\n") << QStringLiteral("9.9.9.9,") << false << QStringLiteral("DNS = 9.9.9.9, \n");
        // A DNS setting needs a DNS or Address line to attach to; without either it has no effect
        // and raises no error.
        const QString bare = QStringLiteral("[Interface]\nPrivateKey = k\n[Peer]\nEndpoint = e:1\n");
        QTest::newRow("neither dns nor address: unchanged") << bare << QStringLiteral("1.1.1.1") << false << bare;

        QString killed = kConfig;
        killed.replace(QStringLiteral("AllowedIPs = 10.0.0.0/8"), QStringLiteral("AllowedIPs = 0.0.0.0/0, ::/0"));
        QTest::newRow("kill switch widens allowed ips") << kConfig << QString() << true << killed;
        QTest::newRow("kill switch, lower-case key")
            << QStringLiteral("[Peer]\nallowedips=10.0.0.0/8\nAllowedIPs = 192.168.0.0/16\n") << QString() << true
            << QStringLiteral("[Peer]\nAllowedIPs = 0.0.0.0/0, ::/0\nAllowedIPs = 192.168.0.0/16\n");

        // A key whose base64 text ends in "dns=" or "address=" is not a setting line
        // and must reach the host untouched.
        const QString keyLikeDns = QStringLiteral("[Interface]\nPrivateKey = abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOdns=\n"
                                                  "Address = 10.0.0.2/32\n[Peer]\nPublicKey = xyzaddress=\nAllowedIPs = 10.0.0.0/8\n");
        // If the key's ending counted as a DNS line, the private key would be overwritten and
        // nothing added after Address. The expected text has both keys intact and the new line
        // below Address.
        QTest::newRow("key ending in dns= is left alone")
            << keyLikeDns << QStringLiteral("1.1.1.1") << false
            << QStringLiteral("[Interface]\nPrivateKey = abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOdns=\n"
                              "Address = 10.0.0.2/32\nDNS = 1.1.1.1\n[Peer]\nPublicKey = xyzaddress=\nAllowedIPs = 10.0.0.0/8\n");
    }
    void hostReceivesRewrittenConfig()
    {
        QFETCH(QString, config);
        QFETCH(QString, dns);
        QFETCH(bool, killSwitch);
        QFETCH(QString, expected);

        // The fourth argument is left out, so the false checked for allowLocalNetwork below is its
        // default.
        await(m_tunnel->connect(config, dns, killSwitch));
        QCOMPARE(m_host->methods(), QStringList{QStringLiteral("startTunnel")});
        QCOMPARE(m_host->lastConfig(), expected);
        // The host guards every full tunnel, so it always learns the firewall's settings.
        const QVariantMap arguments = m_host->calls().constFirst().arguments.toMap();
        // QVariantMap returns its keys sorted, so the expected list has to be alphabetical.
        // killSwitchAllow is sent even though init() names no backend service.
        QCOMPARE(arguments.keys(), (QStringList{"allowLocalNetwork", "config", "killSwitch", "killSwitchAllow"}));
        QCOMPARE(arguments.value("killSwitch"), QVariant(killSwitch));
        QCOMPARE(arguments.value("allowLocalNetwork"), QVariant(false));
    }

    // The backend's API stays reachable through the guard and the block, as
    // "host:port", whatever the kill switch; the firewall's settings reach
    // the host as they are, on a start and on a change while connected.
    void firewallSettingsReachTheHost_data()
    {
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<bool>("allowLocalNetwork");
        QTest::newRow("kill switch on, local network blocked") << true << false;
        QTest::newRow("kill switch off, local network allowed") << false << true;
    }
    void firewallSettingsReachTheHost()
    {
        QFETCH(bool, killSwitch);
        QFETCH(bool, allowLocalNetwork);
        // Replaces the service from init() with one that knows the backend's address, which is a
        // constructor argument.
        m_tunnel = std::make_unique<TunnelService>(std::make_unique<DesktopTunnelService>(m_link),
                                                   TunnelService::serviceOf(QStringLiteral("https://api.example.com/api")));
        await(m_tunnel->connect(kConfig, QString(), killSwitch, allowLocalNetwork));
        // Both flags are inverted, so a change that resent the values of the start would fail the
        // checks below.
        await(m_tunnel->setFirewall(!killSwitch, !allowLocalNetwork));
        QCOMPARE(m_host->methods(), (QStringList{"startTunnel", "setFirewall"}));
        const QVariantMap start = m_host->calls().at(0).arguments.toMap();
        QCOMPARE(start.value("killSwitchAllow").toStringList(), QStringList{"api.example.com:443"});
        QCOMPARE(start.value("killSwitch"), QVariant(killSwitch));
        QCOMPARE(start.value("allowLocalNetwork"), QVariant(allowLocalNetwork));
        const QVariantMap change = m_host->calls().at(1).arguments.toMap();
        // Unlike a start, a change carries no "config" key.
        QCOMPARE(change.keys(), (QStringList{"allowLocalNetwork", "killSwitch", "killSwitchAllow"}));
        QCOMPARE(change.value("killSwitch"), QVariant(!killSwitch));
        QCOMPARE(change.value("allowLocalNetwork"), QVariant(!allowLocalNetwork));
        QCOMPARE(change.value("killSwitchAllow").toStringList(), QStringList{"api.example.com:443"});
    }

    void refusedFirewallChangeIsAnError()
    {
        m_host->script(QStringLiteral("setFirewall"),
                       FakeTunnelHost::Answer::error(QStringLiteral("TUNNEL_ERROR"), QStringLiteral("nft failed")));
        // QFAIL is reached only when await returns without throwing.
        try {
            await(m_tunnel->setFirewall(true, false));
            QFAIL("expected TunnelServiceError");
        } catch (const TunnelServiceError &e) {
            QCOMPARE(e.hostMessage(), QStringLiteral("nft failed"));
        }
    }

    void serviceOfBaseUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("service");
        // The path is dropped and a missing port comes from the scheme: 443 for https, 80 for
        // http.
        QTest::newRow("https, no port") << "https://api.example.com/api" << "api.example.com:443";
        QTest::newRow("http with port") << "http://127.0.0.1:8080/api" << "127.0.0.1:8080";
        QTest::newRow("http, no port") << "http://10.9.0.1" << "10.9.0.1:80";
        // The brackets stay, as they separate the address's own colons from the one before the
        // port.
        QTest::newRow("IPv6 literal") << "https://[2001:db8::1]:8443/" << "[2001:db8::1]:8443";
        QTest::newRow("no host") << "not a url" << "";
    }
    void serviceOfBaseUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, service);
        QCOMPARE(TunnelService::serviceOf(url), service);
    }

    void stopKeepingTheBlockSaysSo()
    {
        await(m_tunnel->disconnect(true));
        // The whole map is compared, so an additional argument would fail as well.
        QCOMPARE(m_host->calls().constFirst().arguments.toMap(), (QVariantMap{{"keepKillSwitch", true}}));
    }

    void stopSendsStopTunnel()
    {
        await(m_tunnel->disconnect());
        QCOMPARE(m_host->methods(), QStringList{QStringLiteral("stopTunnel")});
        // A plain stop sends no arguments at all, which is an invalid QVariant, rather than
        // keepKillSwitch set to false.
        QVERIFY(!m_host->calls().constFirst().arguments.isValid());
    }

    void hostErrorsBecomeReadableErrors_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("hostMessage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("start, prompt cancelled") << QStringLiteral("startTunnel") << QStringLiteral("Password prompt was cancelled")
                                                 << QStringLiteral("Failed to start VPN tunnel: Password prompt was cancelled");
        // The prefix follows the call that failed, not the host's wording: a message about
        // establishing a connection still reads "Failed to stop VPN tunnel" here.
        QTest::newRow("stop") << QStringLiteral("stopTunnel") << QStringLiteral("Failed to establish VPN connection")
                              << QStringLiteral("Failed to stop VPN tunnel: Failed to establish VPN connection");
    }
    void hostErrorsBecomeReadableErrors()
    {
        QFETCH(QString, method);
        QFETCH(QString, hostMessage);
        QFETCH(QString, expected);
        // The error is scripted for one method only, so the branch below has to make the call that
        // reaches that method.
        m_host->script(method, FakeTunnelHost::Answer::error(QStringLiteral("TUNNEL_ERROR"), hostMessage));
        try {
            if (method == QLatin1String("startTunnel"))
                await(m_tunnel->connect(kConfig, QString(), false));
            else
                await(m_tunnel->disconnect());
            QFAIL("expected TunnelServiceError");
        } catch (const TunnelServiceError &e) {
            QCOMPARE(e.message(), expected);
            QCOMPARE(e.code(), QStringLiteral("TUNNEL_ERROR"));
            QCOMPARE(e.hostMessage(), hostMessage);
        }
    }

    // A host that is absent and one that answers "not implemented" both surface as
    // MissingHandlerError, without the readable wording given to host errors.
    void missingHostPassesThrough()
    {
        m_host.reset();
        QVERIFY_THROWS_EXCEPTION(runtime::MissingHandlerError, await(m_tunnel->connect(kConfig, QString(), false)));
        // The new host joins the same link, and the service made in init() reaches it without
        // being rebuilt.
        m_host = std::make_unique<FakeTunnelHost>(m_link);
        m_host->script(QStringLiteral("stopTunnel"), FakeTunnelHost::Answer::notImplemented());
        QVERIFY_THROWS_EXCEPTION(runtime::MissingHandlerError, await(m_tunnel->disconnect()));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestTunnelService)
#include "tst_tunnel_service.moc"
