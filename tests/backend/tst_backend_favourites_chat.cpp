// Favourites per device and per account with their merge, and the support
// assistant of selu-devbackend.
#include "backend_process.h"

#include <QJsonArray>
#include <QUrlQuery>
#include <QtTest>

namespace {

QList<qint64> ids(const BackendProcess::Reply &reply)
{
    QList<qint64> out;
    for (const QJsonValue &v : reply.body.value(QStringLiteral("data")).toArray())
        out << v.toInteger();
    return out;
}

QJsonObject star(qint64 server, const QString &device = {})
{
    QJsonObject o{{QStringLiteral("server_id"), server}};
    if (!device.isEmpty())
        o.insert(QStringLiteral("device_id"), device);
    return o;
}

} // namespace

class TestBackendFavouritesChat : public QObject {
    Q_OBJECT

private:
    BackendProcess m_backend;

    BackendProcess::Reply deviceList(const QString &device, const QString &bearer = {})
    {
        return m_backend.get(QStringLiteral("/favourites?device_id=") + QString::fromLatin1(QUrl::toPercentEncoding(device)),
                             bearer);
    }

private slots:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.error())); }

    void deviceFavourites()
    {
        const QString device = QStringLiteral("C02XYZ+/=&");
        QCOMPARE(ids(deviceList(device)), QList<qint64>());
        QCOMPARE(m_backend.post(QStringLiteral("/favourites"), star(3, device)).status, 200);
        QCOMPARE(m_backend.post(QStringLiteral("/favourites"), star(7, device)).status, 200);
        QCOMPARE(m_backend.post(QStringLiteral("/favourites"), star(3, device)).status, 200); // starring twice is harmless
        QCOMPARE(ids(deviceList(device)), (QList<qint64>{3, 7}));
        QCOMPARE(m_backend.request("DELETE", QStringLiteral("/favourites"), star(3, device)).status, 200);
        QCOMPARE(m_backend.request("DELETE", QStringLiteral("/favourites"), star(3, device)).status, 200);
        QCOMPARE(ids(deviceList(device)), QList<qint64>{7});
        QCOMPARE(ids(deviceList(QStringLiteral("another-mac"))), QList<qint64>());

        // A device's set is its own even when a bearer token rides along.
        const QString bearer = m_backend.login(QStringLiteral("premium@selu.test"));
        QCOMPARE(ids(deviceList(device, bearer)), QList<qint64>{7});
    }

    void favouriteRefusals()
    {
        const auto unknown = m_backend.post(QStringLiteral("/favourites"), star(4242, QStringLiteral("mac")));
        QCOMPARE(unknown.status, 404);
        QCOMPARE(unknown.message(), QStringLiteral("Server not found"));
        QCOMPARE(m_backend.get(QStringLiteral("/favourites")).status, 401);
        QCOMPARE(m_backend.post(QStringLiteral("/favourites"), star(3)).status, 401);
        QCOMPARE(m_backend.request("DELETE", QStringLiteral("/favourites"), std::nullopt).status, 400);
        QCOMPARE(m_backend.post(QStringLiteral("/favourites/merge"), {{QStringLiteral("device_id"), QStringLiteral("mac")}}).status,
                 401);
    }

    void accountFavouritesAndMerge()
    {
        const QString bearer = m_backend.login(QStringLiteral("free@selu.test"));
        QCOMPARE(m_backend.post(QStringLiteral("/favourites"), star(1), bearer).status, 200);
        QCOMPARE(m_backend.post(QStringLiteral("/favourites"), star(2), bearer).status, 200);
        QCOMPARE(m_backend.request("DELETE", QStringLiteral("/favourites"), star(2), bearer).status, 200);

        // Another sign-in of the same account sees the same set.
        const QString again = m_backend.login(QStringLiteral("free@selu.test"));
        QCOMPARE(ids(m_backend.get(QStringLiteral("/favourites"), again)), QList<qint64>{1});

        const QString device = QStringLiteral("merge-mac");
        m_backend.post(QStringLiteral("/favourites"), star(5, device));
        m_backend.post(QStringLiteral("/favourites"), star(1, device));
        const auto merged = m_backend.post(QStringLiteral("/favourites/merge"), {{QStringLiteral("device_id"), device}}, bearer);
        QCOMPARE(merged.status, 200);
        QCOMPARE(ids(m_backend.get(QStringLiteral("/favourites"), bearer)), (QList<qint64>{1, 5}));
        QCOMPARE(ids(deviceList(device)), (QList<qint64>{5, 1}));
        // Other accounts are untouched.
        QCOMPARE(ids(m_backend.get(QStringLiteral("/favourites"), m_backend.login(QStringLiteral("premium@selu.test")))),
                 QList<qint64>());
    }

    void assistantRecognisesIntents_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("connecting") << "How do I connect?" << "### How to connect";
        QTest::newRow("choosing") << "Best server for me?" << "### Choosing a server";
        QTest::newRow("slowness") << "Why is it slow?" << "### Speeding things up";
        QTest::newRow("privacy") << "Privacy tips" << "### Privacy tips";
        QTest::newRow("slow connection is about speed") << "my connection is so slow" << "### Speeding things up";
        QTest::newRow("greeting") << "hello there" << "SeluBot";
        QTest::newRow("unknown") << "qwerty" << "I'm not sure I understood";
    }

    void assistantRecognisesIntents()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        const QString bearer = m_backend.login(QStringLiteral("free@selu.test"));
        const auto r = m_backend.post(QStringLiteral("/chat"),
                                      {{QStringLiteral("message"), message}, {QStringLiteral("context"), QJsonArray()}}, bearer);
        QCOMPARE(r.status, 200);
        const QString response = r.body.value(QStringLiteral("response")).toString();
        QVERIFY2(response.contains(expected), qPrintable(response));
    }

    void assistantKnowsTheCallerAndTheConversation()
    {
        // A free user hears about the quietest free locations and the cap.
        const QString free = m_backend.login(QStringLiteral("free@selu.test"));
        const QString choose = m_backend.post(QStringLiteral("/chat"), {{QStringLiteral("message"), QStringLiteral("Which server?")}}, free)
                                   .body.value(QStringLiteral("response")).toString();
        QVERIFY(choose.contains(QStringLiteral("Nairobi")));
        QVERIFY(!choose.contains(QStringLiteral("Tokyo, Japan")));
        QVERIFY(m_backend.post(QStringLiteral("/chat"), {{QStringLiteral("message"), QStringLiteral("how to connect")}}, free)
                    .body.value(QStringLiteral("response")).toString().contains(QStringLiteral("30 minutes")));
        const QString premium = m_backend.login(QStringLiteral("premium@selu.test"));
        QVERIFY(m_backend.post(QStringLiteral("/chat"), {{QStringLiteral("message"), QStringLiteral("Which server?")}}, premium)
                    .body.value(QStringLiteral("response")).toString().contains(QStringLiteral("Tokyo, Japan")));

        // "Why?" continues the previous question's topic.
        const QJsonArray context{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QStringLiteral("Why is it slow?")}},
                                 QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), QStringLiteral("...")}}};
        const QString why = m_backend.post(QStringLiteral("/chat"), {{QStringLiteral("message"), QStringLiteral("Why?")}, {QStringLiteral("context"), context}}, free)
                                .body.value(QStringLiteral("response")).toString();
        QVERIFY2(why.contains(QStringLiteral("### Why a VPN can be slower")), qPrintable(why));
    }

    void assistantRefusals()
    {
        const QString bearer = m_backend.login(QStringLiteral("free@selu.test"));
        const auto noToken = m_backend.post(QStringLiteral("/chat"), {{QStringLiteral("message"), QStringLiteral("hi")}});
        QCOMPARE(noToken.status, 401);
        QVERIFY(!noToken.message().isEmpty());
        QCOMPARE(m_backend.post(QStringLiteral("/chat"), {{QStringLiteral("message"), QStringLiteral("   ")}}, bearer).status, 400);
        QCOMPARE(m_backend.post(QStringLiteral("/chat"),
                                {{QStringLiteral("message"), QStringLiteral("hi")}, {QStringLiteral("context"), QStringLiteral("no")}}, bearer)
                     .status,
                 400);
        const QJsonArray badRole{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), QStringLiteral("x")}}};
        QCOMPARE(m_backend.post(QStringLiteral("/chat"), {{QStringLiteral("message"), QStringLiteral("hi")}, {QStringLiteral("context"), badRole}}, bearer)
                     .status,
                 400);

        BackendProcess down;
        QVERIFY2(down.start({QStringLiteral("--fault"), QStringLiteral("/chat=503")}), qPrintable(down.error()));
        QCOMPARE(down.post(QStringLiteral("/chat"), {{QStringLiteral("message"), QStringLiteral("hi")}}, down.login(QStringLiteral("free@selu.test")))
                     .status,
                 503);
    }
};

QTEST_GUILESS_MAIN(TestBackendFavouritesChat)
#include "tst_backend_favourites_chat.moc"
