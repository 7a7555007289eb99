#include <features/home/connection_details_controller.h>

#include <QJsonObject>
#include <QTest>

using namespace selu;

namespace {

Server make(qint64 id, const QString &country, qint64 peers, qint64 maxPeers = 100)
{
    return Server::fromJson({{QStringLiteral("id"), id},
                             {QStringLiteral("name"), QStringLiteral("srv-%1").arg(id)},
                             {QStringLiteral("hostname"), QStringLiteral("s%1.example.net").arg(id)},
                             {QStringLiteral("city"), QStringLiteral("City %1").arg(id)},
                             {QStringLiteral("country_code"), country},
                             {QStringLiteral("status"), QStringLiteral("active")},
                             {QStringLiteral("current_peers"), peers},
                             {QStringLiteral("max_peers"), maxPeers}});
}

QList<qint64> ids(const QList<Server> &servers)
{
    QList<qint64> out;
    for (const Server &s : servers)
        out << s.id;
    return out;
}

} // namespace

class TestQuickConnect : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onePerCountryWithTheLowestLoad_data()
    {
        QTest::addColumn<QList<Server>>("servers");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("empty") << QList<Server>{} << QList<qint64>{};
        QTest::newRow("NL and DE only") << QList<Server>{make(1, "NL", 5), make(2, "DE", 50)} << QList<qint64>{2};
        QTest::newRow("lowest load wins") << QList<Server>{make(1, "US", 10), make(2, "US", 5)} << QList<qint64>{2};
        QTest::newRow("tie keeps catalogue order")
            << QList<Server>{make(1, "US", 20), make(2, "US", 10), make(3, "US", 10)} << QList<qint64>{2};
        // Loads compare as shares: 30 of 300 is below 20 of 100.
        QTest::newRow("load, not peer count")
            << QList<Server>{make(1, "JP", 20, 100), make(2, "JP", 30, 300)} << QList<qint64>{2};
        QTest::newRow("fixed country order, any letter case")
            << QList<Server>{make(1, "sg", 1), make(2, "jp", 1), make(3, "de", 1), make(4, "gb", 1), make(5, "us", 1),
                             make(6, "FR", 0)}
            << QList<qint64>{5, 4, 3, 2, 1};
    }
    void onePerCountryWithTheLowestLoad()
    {
        QFETCH(QList<Server>, servers);
        QFETCH(QList<qint64>, expected);
        QCOMPARE(ids(quickConnectServers(servers)), expected);
    }

    void signalBarsFollowTheLoad_data()
    {
        QTest::addColumn<double>("load");
        QTest::addColumn<int>("bars");
        QTest::newRow("0 %") << 0.0 << 4;
        QTest::newRow("37.5 % (2.5 bars rounds up)") << 37.5 << 3;
        QTest::newRow("50 %") << 50.0 << 2;
        QTest::newRow("62.5 %") << 62.5 << 2;
        QTest::newRow("80 %") << 80.0 << 1;
        QTest::newRow("100 %") << 100.0 << 1;
    }
    void signalBarsFollowTheLoad()
    {
        QFETCH(double, load);
        QFETCH(int, bars);
        QCOMPARE(litSignalBars(load), bars);
    }
};

QTEST_GUILESS_MAIN(TestQuickConnect)
#include "tst_quick_connect.moc"
