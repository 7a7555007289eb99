// A DNS setting pasted with line breaks must never add a line to the
// WireGuard configuration: the settings screen turns the breaks into commas,
// and the tunnel service does the same to whatever setting reaches it.

#include <core/services/tunnel_service.h>
#include <features/settings/settings_controller.h>
#include <fixtures/await.h>
#include <fixtures/fake_tunnel_host.h>
#include <runtime/message_link.h>

#include <QTest>

using namespace selu;
using selu::test::await;
using selu::test::FakeTunnelHost;

namespace {
const QString kConfig = QStringLiteral("[Interface]\n"
                                       "PrivateKey = aGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8gd28=\n"
                                       "Address = 10.66.0.7/32\n"
                                       "DNS = 10.2.0.1\n"
                                       "\n"
                                       "[Peer]\n"
                                       "PublicKey = cGVlcnB1YmxpY2tleXBlZXJwdWJsaWNrZXlwZWVycHU=\n"
                                       "AllowedIPs = 10.0.0.0/8\n"
                                       "Endpoint = 203.0.113.5:51820\n");
const QString kNoDnsLine = QStringLiteral("[Interface]\nAddress = 10.0.0.2/32\nPrivateKey = k\n[Peer]\n");
} // namespace

class TestSettingsDns : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The field's text after a paste, as the dialog and the tunnel see it.
    void lineBreaksBecomeCommas_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one per line") << QStringLiteral("1.1.1.1\n8.8.8.8") << QStringLiteral("1.1.1.1,8.8.8.8");
        QTest::newRow("windows breaks and blank lines")
            << QStringLiteral("1.1.1.1\r\n\r\n8.8.8.8\r\n") << QStringLiteral("1.1.1.1,8.8.8.8");
        QTest::newRow("break after a comma adds none") << QStringLiteral("1.1.1.1,\n 8.8.8.8") << QStringLiteral("1.1.1.1,8.8.8.8");
        QTest::newRow("break before a comma adds none") << QStringLiteral("1.1.1.1\n, 8.8.8.8") << QStringLiteral("1.1.1.1, 8.8.8.8");
        QTest::newRow("a copied line's own break is dropped") << QStringLiteral("9.9.9.9\n") << QStringLiteral("9.9.9.9");
        QTest::newRow("unicode line and paragraph separators")
            << QStringLiteral("1.1.1.1\u20288.8.8.8\u20299.9.9.9\u000B4.4.4.4") << QStringLiteral("1.1.1.1,8.8.8.8,9.9.9.9,4.4.4.4");
        QTest::newRow("only breaks give the empty setting") << QStringLiteral("\n\r\n") << QString();
        QTest::newRow("without breaks: exactly as typed") << QStringLiteral(" 1.1.1.1 ,9.9.9.9, ") << QStringLiteral(" 1.1.1.1 ,9.9.9.9, ");
        QTest::newRow("empty stays empty") << QString() << QString();
    }
    void lineBreaksBecomeCommas()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QCOMPARE(SettingsController::dnsFieldText(typed), expected);
        QCOMPARE(TunnelService::joinDnsLines(typed), expected);
    }

    // What the host receives when a setting with line breaks reached the
    // tunnel (stored before this mend, or set by any other way).
    void pastedBreakNeverAddsAConfigurationLine_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("dns");
        QTest::addColumn<QString>("expected");
        QString replaced = kConfig;
        replaced.replace(QStringLiteral("DNS = 10.2.0.1"), QStringLiteral("DNS = 1.1.1.1, PostUp = touch /tmp/owned"));
        QTest::newRow("a second line smuggled into the DNS line")
            << kConfig << QStringLiteral("1.1.1.1\nPostUp = touch /tmp/owned") << replaced;
        QTest::newRow("added after the address line")
            << kNoDnsLine << QStringLiteral("8.8.8.8\r\n1.1.1.1\n")
            << QStringLiteral("[Interface]\nAddress = 10.0.0.2/32\nDNS = 8.8.8.8, 1.1.1.1\nPrivateKey = k\n[Peer]\n");
        QTest::newRow("only a break keeps the server's DNS") << kConfig << QStringLiteral("\n") << kConfig;
    }
    void pastedBreakNeverAddsAConfigurationLine()
    {
        QFETCH(QString, config);
        QFETCH(QString, dns);
        QFETCH(QString, expected);
        runtime::MessageLink link;
        FakeTunnelHost host(link);
        TunnelService tunnel(std::make_unique<DesktopTunnelService>(link));
        await(tunnel.connect(config, dns, false));
        QCOMPARE(host.lastConfig(), expected);
    }

    void presetsFillTheWholeField()
    {
        const QVariantList presets = SettingsController::dnsPresets();
        QStringList names;
        QStringList texts;
        for (const QVariant &p : presets) {
            names << p.toMap().value(QStringLiteral("name")).toString();
            texts << p.toMap().value(QStringLiteral("text")).toString();
        }
        QCOMPARE(names, (QStringList{"Google", "Cloudflare", "Quad9"}));
        QCOMPARE(texts, (QStringList{"8.8.8.8, 8.8.4.4", "1.1.1.1, 1.0.0.1", "9.9.9.9, 149.112.112.112"}));
    }
};

QTEST_GUILESS_MAIN(TestSettingsDns)
#include "tst_settings_dns.moc"
