#include <core/services/ip_service.h>
#include <fixtures/await.h>
#include <fixtures/fixture_server.h>

#include <QElapsedTimer>
#include <QHash>
#include <QTcpServer>
#include <QTest>

using namespace selu;
using selu::test::await;
using selu::test::FixtureResponse;
using selu::test::FixtureServer;

namespace {
const char *kConfig = "[Interface]\n"
                      "PrivateKey = abc=\n"
                      "  Address = 10.66.0.7/32, fd00::7/128  \n"
                      "DNS = 10.2.0.1, 1.1.1.1\n"
                      "\n"
                      "[Peer]\n"
                      "Endpoint = 203.0.113.5:51820\n";
QCoro::Task<void> lookUp(IpService *ip, std::optional<std::optional<QString>> *answer)
{
    *answer = co_await ip->getPublicIp();
}
} // namespace

class TestIpService : public QObject {
    Q_OBJECT

    FixtureServer m_server;

    // All four echo services are the fixture, told apart by their paths.
    std::unique_ptr<IpService> makeService(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000))
    {
        const QString host = QStringLiteral("127.0.0.1:%1").arg(m_server.port());
        return std::make_unique<IpService>(QStringList{host, host, host, host}, QStringLiteral("http"), timeout);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start()); }
    void init()
    {
        m_server.clearRequests();
        m_server.clearScripts();
    }

    // What each echo service that a build may name answers, from its public
    // documentation: the scheme it serves for free, the path and query that
    // give a JSON object, and the key of the address in it.
    void buildPairsEachEchoHostWithItsOwnAnswer()
    {
        struct Answer {
            QString scheme, path, query, key;
        };
        const QHash<QString, Answer> documented{
            {"api.ipify.org", {"https", "/", "format=json", "ip"}},
            {"api.my-ip.io", {"https", "/v2/ip.json", "", "ip"}},
            {"ipinfo.io", {"https", "/json", "", "ip"}},
            {"ip-api.com", {"http", "/json/", "fields=query", "query"}}, // no HTTPS without a paid key
            {"ipapi.co", {"https", "/json/", "", "ip"}},
            {"api.myip.com", {"https", "/", "", "ip"}},
        };
        const auto endpoints = IpService().endpoints();
        QCOMPARE(endpoints.size(), 4);
        for (const auto &e : endpoints) {
            const QString host = e.url.host();
            QVERIFY2(documented.contains(host), qPrintable(host + ": add what it answers to this table"));
            const Answer &a = documented.value(host);
            QCOMPARE(e.url.scheme(), a.scheme);
            QCOMPARE(e.url.path(), a.path);
            QCOMPARE(e.url.query(), a.query);
            QCOMPARE(e.key, a.key);
        }
    }

    void hostWrittenWithItsSchemeKeepsIt()
    {
        const auto endpoints = IpService::endpointsFor("https", {"a.test", "http://b.test:8080", "c.test", "d.test"});
        QCOMPARE(endpoints.at(0).url, QUrl("https://a.test/?format=json"));
        QCOMPARE(endpoints.at(1).url, QUrl("http://b.test:8080/v2/ip.json"));
        QCOMPARE(endpoints.at(3).url, QUrl("https://d.test/json/?fields=query"));
        QCOMPARE(endpoints.at(3).key, QStringLiteral("query"));
    }

    void firstGoodAnswerWins()
    {
        m_server.script("GET", "/", FixtureResponse::json(200, QJsonObject{{"ip", "198.51.100.1"}}));
        auto ip = makeService();
        QCOMPARE(await(ip->getPublicIp()), std::optional<QString>("198.51.100.1"));
        QCOMPARE(m_server.requests().size(), 1);
        const auto r = m_server.requests().constFirst();
        QCOMPARE(r.query, QStringLiteral("format=json"));
        // Its own client: no bearer token, no backend headers.
        QVERIFY(!r.hasHeader("Authorization"));
        QVERIFY(!r.hasHeader("Content-Type"));
    }

    // Each kind of bad answer moves on to the next service, in order.
    void badAnswersFallThrough()
    {
        m_server.script("GET", "/", FixtureResponse::json(200, QJsonObject{{"ip", ""}}));
        m_server.script("GET", "/v2/ip.json", FixtureResponse::json(201, QJsonObject{{"ip", "198.51.100.2"}}));
        m_server.script("GET", "/json", FixtureResponse::json(200, QJsonObject{{"ip", 5}}));
        m_server.script("GET", "/json/", FixtureResponse::json(200, QJsonObject{{"query", "198.51.100.4"}}));
        auto ip = makeService();
        QCOMPARE(await(ip->getPublicIp()), std::optional<QString>("198.51.100.4"));
        QStringList paths;
        for (const auto &r : m_server.requests())
            paths << r.path;
        QCOMPARE(paths, (QStringList{"/", "/v2/ip.json", "/json", "/json/"}));
        QCOMPARE(m_server.requests().constLast().query, QStringLiteral("fields=query"));
    }

    void allFailingGivesNothing()
    {
        m_server.script("GET", "/", FixtureResponse::json(500, QJsonObject{{"ip", "198.51.100.1"}}));
        m_server.script("GET", "/v2/ip.json", FixtureResponse::json(200, QByteArray("[\"198.51.100.2\"]")));
        m_server.script("GET", "/json", FixtureResponse::json(200, QByteArray("not json")));
        FixtureResponse dropped;
        dropped.drop = true;
        m_server.script("GET", "/json/", dropped);
        auto ip = makeService();
        QCOMPARE(await(ip->getPublicIp()), std::optional<QString>());
        // Qt's transport may resend a GET whose connection was dropped; each service is still asked in turn.
        QStringList paths;
        for (const auto &r : m_server.requests())
            if (paths.isEmpty() || paths.constLast() != r.path)
                paths << r.path;
        QCOMPARE(paths, (QStringList{"/", "/v2/ip.json", "/json", "/json/"}));
    }

    void timeoutsAndRefusedConnectionsAreSwallowed()
    {
        m_server.script("GET", "/", FixtureResponse::json(200, QJsonObject{{"ip", "198.51.100.1"}}, 3000));
        m_server.script("GET", "/v2/ip.json", FixtureResponse::json(200, QJsonObject{{"ip", "198.51.100.2"}}));
        auto slowFirst = makeService(std::chrono::milliseconds(300));
        QCOMPARE(await(slowFirst->getPublicIp()), std::optional<QString>("198.51.100.2"));

        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const QString host = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        IpService refused({host, host, host, host}, QStringLiteral("http"));
        QCOMPARE(await(refused.getPublicIp()), std::optional<QString>());
    }

    // Quitting ends what is under way: the look-up answers nothing at once
    // and asks no later service; so it does when the service goes away.
    void cancelledLookUpsEndAtOnce_data()
    {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("cancelled") << false;
        QTest::newRow("service destroyed") << true;
    }
    void cancelledLookUpsEndAtOnce()
    {
        QFETCH(bool, destroyed);
        m_server.script("GET", "/", FixtureResponse::json(200, QJsonObject{{"ip", "198.51.100.1"}}, 30'000));
        m_server.script("GET", "/v2/ip.json", FixtureResponse::json(200, QJsonObject{{"ip", "198.51.100.2"}}));
        auto ip = makeService(std::chrono::milliseconds(60'000));
        std::optional<std::optional<QString>> answer;
        auto running = lookUp(ip.get(), &answer);
        QTRY_COMPARE(ip->pendingRequests(), 1);
        QElapsedTimer timer;
        timer.start();
        if (destroyed)
            ip.reset();
        else
            ip->cancelPending();
        QTRY_VERIFY(answer.has_value());
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(*answer, std::optional<QString>());
        if (ip)
            QCOMPARE(ip->pendingRequests(), 0);
        QTest::qWait(100);
        QCOMPARE(m_server.requestsTo(QStringLiteral("/v2/ip.json")).size(), 0);
    }

    void parseDns_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("expected"); // "-" for nothing
        QTest::newRow("whole list as written") << QString(kConfig) << "10.2.0.1, 1.1.1.1";
        QTest::newRow("lower case key") << "[Interface]\ndns = 9.9.9.9\n" << "9.9.9.9";
        QTest::newRow("two equals signs passed over") << "DNS = 1.1.1.1 = x\nDNS = 8.8.8.8" << "8.8.8.8";
        QTest::newRow("only a bad line") << "DNS = 1.1.1.1 = x\n" << "-";
        QTest::newRow("no line") << "[Interface]\nAddress = 10.0.0.2/32\n" << "-";
        QTest::newRow("carriage returns trimmed") << "DNS = 1.0.0.1\r\n" << "1.0.0.1";
    }
    void parseDns()
    {
        QFETCH(QString, config);
        QFETCH(QString, expected);
        const auto dns = IpService::parseDnsFromConfig(config);
        QCOMPARE(dns.value_or("-"), expected);
    }

    void parseAddress_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first address of the list") << QString(kConfig) << "10.66.0.7";
        QTest::newRow("no spaces") << "Address=10.0.0.2/32" << "10.0.0.2";
        QTest::newRow("lower case key") << "address = 10.0.0.2/32" << "-";
        QTest::newRow("two equals signs then a good line") << "Address = a = b\nAddress = 10.0.0.3/24" << "10.0.0.3";
        QTest::newRow("no prefix length") << "Address = 10.0.0.4" << "10.0.0.4";
        QTest::newRow("empty text") << "" << "-";
    }
    void parseAddress()
    {
        QFETCH(QString, config);
        QFETCH(QString, expected);
        QCOMPARE(IpService::parseNetworkIpFromConfig(config).value_or("-"), expected);
    }
};

QTEST_GUILESS_MAIN(TestIpService)
#include "tst_ip_service.moc"
