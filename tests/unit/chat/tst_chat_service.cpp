// The support chat's request and the texts every failure turns into,
// against the fixture server on loopback.

#include <core/platform/secure_store.h>
#include <core/services/api_client.h>
#include <core/services/chat_service.h>
#include <fixtures/await.h>
#include <fixtures/fixture_server.h>

#include <QJsonArray>
#include <QTcpServer>
#include <QTest>

using namespace selu;
using namespace selu::test;

class TestChatService : public QObject {
    Q_OBJECT

    FixtureServer m_backend;
    MemorySecureStore m_store;

    // What sendMessage gives for the fixture's answer: the reply or the failure's text.
    QString outcome(ApiClient &api, const QString &message = QStringLiteral("Hi"), const QList<ChatMessage> &history = {})
    {
        ChatService chat(api);
        try {
            return QStringLiteral("reply: ") + await(chat.sendMessage(message, history));
        } catch (const ChatException &e) {
            return QStringLiteral("failure: ") + e.message();
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        await(m_store.write(QStringLiteral("api_token"), QStringLiteral("bearer-1")));
    }
    void init()
    {
        m_backend.clearScripts();
        m_backend.clearRequests();
    }

    void postsTheMessageAndTheEarlierTurns()
    {
        m_backend.script(QStringLiteral("POST"), QStringLiteral("/api/chat"),
                         FixtureResponse::json(200, QJsonObject{{QStringLiteral("success"), true},
                                                                {QStringLiteral("response"), QStringLiteral("Press **Connect**.")}}));
        ApiClient api(m_store, m_backend.baseUrl());
        const QList<ChatMessage> history{{QStringLiteral("How do I connect?"), true},
                                         {QStringLiteral("Open the app."), false}};
        QCOMPARE(outcome(api, QStringLiteral("And then?"), history), QStringLiteral("reply: Press **Connect**."));

        const auto sent = m_backend.requestsTo(QStringLiteral("/api/chat"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QStringLiteral("POST"));
        QCOMPARE(sent.first().header("Authorization"), QByteArray("Bearer bearer-1"));
        const QJsonObject body = sent.first().json();
        QCOMPARE(body.value(QStringLiteral("message")).toString(), QStringLiteral("And then?"));
        const QJsonArray context{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                             {QStringLiteral("content"), QStringLiteral("How do I connect?")}},
                                 QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                             {QStringLiteral("content"), QStringLiteral("Open the app.")}}};
        QCOMPARE(body.value(QStringLiteral("context")).toArray(), context);
        QCOMPARE(body.keys(), (QStringList{"context", "message"}));
    }

    // Every answer the backend may give, and what the chat shows for it.
    void answersBecomeTheTextToShow_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        auto reply = [](const QString &t) { return QStringLiteral("reply: ") + t; };
        auto failure = [](const QString &t) { return QStringLiteral("failure: ") + t; };

        QTest::newRow("null answer") << 200 << QByteArray(R"({"response":null})") << reply(ChatService::kNoResponse);
        QTest::newRow("no answer at all") << 200 << QByteArray(R"({"success":true})") << reply(ChatService::kNoResponse);
        QTest::newRow("answer not a text") << 200 << QByteArray(R"({"response":42})") << failure(ChatService::kSomethingWrong);
        QTest::newRow("body not an object") << 200 << QByteArray(R"(["hi"])") << failure(ChatService::kSomethingWrong);
        QTest::newRow("503 whatever it says")
            << 503 << QByteArray(R"({"message":"Down for maintenance"})") << failure(ChatService::kUnavailable);
        QTest::newRow("403 with a message")
            << 403 << QByteArray(R"({"message":"Chat is for premium users"})") << failure(QStringLiteral("Chat is for premium users"));
        QTest::newRow("403 with an empty body") << 403 << QByteArray() << failure(ChatService::kAccessDenied);
        QTest::newRow("403 with a page, not JSON") << 403 << QByteArray("<html>Forbidden</html>") << failure(ChatService::kAccessDenied);
        QTest::newRow("403 whose message is not a text") << 403 << QByteArray(R"({"message":7})") << failure(ChatService::kAccessDenied);
        QTest::newRow("401 whatever it says")
            << 401 << QByteArray(R"({"message":"Please sign in to continue"})") << failure(ChatService::kLogIn);
        QTest::newRow("other status with a message")
            << 400 << QByteArray(R"({"message":"That message is too long"})") << failure(QStringLiteral("That message is too long"));
        QTest::newRow("other status without one") << 502 << QByteArray("Bad gateway") << failure(ChatService::kNetworkError);
    }
    void answersBecomeTheTextToShow()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        m_backend.script(QStringLiteral("POST"), QStringLiteral("/api/chat"), FixtureResponse::json(status, body));
        ApiClient api(m_store, m_backend.baseUrl());
        QCOMPARE(outcome(api), expected);
    }

    void timeOutAndNoConnection()
    {
        // Answered long after the client's time-out.
        m_backend.script(QStringLiteral("POST"), QStringLiteral("/api/chat"),
                         FixtureResponse::json(200, QByteArray(R"({"response":"late"})"), 3000));
        ApiClient slow(m_store, m_backend.baseUrl(), std::chrono::milliseconds(300));
        QCOMPARE(outcome(slow), QStringLiteral("failure: ") + ChatService::kTimedOut);

        // A port nobody listens on any more.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        ApiClient refused(m_store, QStringLiteral("http://127.0.0.1:%1/api").arg(port));
        QCOMPARE(outcome(refused), QStringLiteral("failure: ") + ChatService::kNoConnection);
    }
};

QTEST_GUILESS_MAIN(TestChatService)
#include "tst_chat_service.moc"
