#include <features/stats/stats_format.h>

#include <QJsonObject>
#include <QTest>

using namespace selu;

namespace {

Server make(qint64 current, qint64 max, const QString &ip)
{
    QJsonObject json{{QStringLiteral("id"), 7},
                     {QStringLiteral("name"), QStringLiteral("srv-7")},
                     {QStringLiteral("hostname"), QStringLiteral("ke7.seluvpn.net")},
                     {QStringLiteral("city"), QStringLiteral("Nairobi")},
                     {QStringLiteral("country_code"), QStringLiteral("ke")},
                     {QStringLiteral("status"), QStringLiteral("active")},
                     {QStringLiteral("current_peers"), current},
                     {QStringLiteral("max_peers"), max}};
    if (!ip.isEmpty())
        json.insert(QStringLiteral("public_ip"), ip);
    return Server::fromJson(json);
}

} // namespace

class TestStatsFormat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadRoundsHalvesAwayFromZero_data()
    {
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("max");
        QTest::addColumn<QString>("text");
        QTest::newRow("37.5") << qint64(75) << qint64(200) << QStringLiteral("38%");
        QTest::newRow("12.5, where halves to even would give 12") << qint64(25) << qint64(200) << QStringLiteral("13%");
        QTest::newRow("0.4") << qint64(2) << qint64(500) << QStringLiteral("0%");
        QTest::newRow("no peer slots") << qint64(0) << qint64(0) << QStringLiteral("0%");
        QTest::newRow("overfull") << qint64(150) << qint64(100) << QStringLiteral("100%");
    }
    void loadRoundsHalvesAwayFromZero()
    {
        QFETCH(qint64, current);
        QFETCH(qint64, max);
        QFETCH(QString, text);
        QCOMPARE(statsLoadText(make(current, max, {})), text);
    }

    void sessionRows()
    {
        const Server withIp = make(10, 100, QStringLiteral("203.0.113.5"));
        QCOMPARE(statsServerText(withIp), QStringLiteral("Nairobi (KE)"));
        QCOMPARE(statsAddressText(withIp), QStringLiteral("203.0.113.5"));
        QCOMPARE(statsAddressText(make(10, 100, {})), QStringLiteral("ke7.seluvpn.net"));
        for (const QString &text : {statsServerText(std::nullopt), statsLoadText(std::nullopt),
                                    statsAddressText(std::nullopt)})
            QCOMPARE(text, QStringLiteral("—"));
        // QML hands over an empty server for none.
        QCOMPARE(StatsFormat::serverText(Server{}), QStringLiteral("—"));
    }
};

QTEST_GUILESS_MAIN(TestStatsFormat)
#include "tst_stats_format.moc"
