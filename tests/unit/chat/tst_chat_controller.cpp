// The chat screen's logic on a container of real parts: the conversation,
// the history sent with each message, one message at a time, replies after
// the screen closed, copying, and how answers are turned into blocks.

#include <unit/shell/shell_harness.h>

#include <features/chat/chat_controller.h>
#include <features/chat/chat_markdown.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace selu;
using namespace selu::test;

namespace {

const QString kChat = QStringLiteral("/api/chat");

QStringList contents(ChatController &c)
{
    QStringList out;
    for (const ChatMessage &m : c.messages().messages())
        out << (m.isUser ? QStringLiteral("user: ") : QStringLiteral("bot: ")) + m.content;
    return out;
}

QJsonObject turn(const char *role, const QString &content)
{
    return {{QStringLiteral("role"), QString::fromLatin1(role)}, {QStringLiteral("content"), content}};
}

QString allHtml(const QVariantList &blocks)
{
    QString out;
    for (const QVariant &b : blocks)
        out += b.toMap().value(QStringLiteral("html")).toString() + b.toMap().value(QStringLiteral("text")).toString();
    return out;
}

} // namespace

class TestChatController : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellHarness> h;

private Q_SLOTS:
    void init()
    {
        h = std::make_unique<ShellHarness>();
        await(h->secrets->write(QStringLiteral("api_token"), QStringLiteral("bearer-1")));
    }
    void cleanup() { h.reset(); }

    void historyLeavesOutTheGreetingAndKeepsFailures()
    {
        int asked = 0;
        h->backend.script(QStringLiteral("POST"), kChat, [&asked](const RecordedRequest &) {
            ++asked;
            if (asked == 2)
                return FixtureResponse::json(503, QByteArray(R"({"message":"busy"})"));
            return FixtureResponse::json(200, QJsonObject{{QStringLiteral("response"), QStringLiteral("Answer %1").arg(asked)}});
        });
        ChatController c;
        c.attach(*h->container);
        QCOMPARE(contents(c), QStringList{QStringLiteral("bot: ") + ChatController::kGreeting});
        QVERIFY(c.showSuggestions());

        QSignalSpy suggestions(&c, &ChatController::showSuggestionsChanged);
        QVERIFY(c.send(QStringLiteral("  How do I connect?  ")));
        QVERIFY(c.waiting());
        QTRY_VERIFY(!c.waiting());
        QVERIFY(!c.showSuggestions());
        QCOMPARE(suggestions.count(), 1);

        QVERIFY(c.send(QStringLiteral("Best server for me?")));
        QTRY_VERIFY(!c.waiting());
        QVERIFY(c.send(QStringLiteral("Why is it slow?")));
        QTRY_VERIFY(!c.waiting());

        QCOMPARE(contents(c), (QStringList{QStringLiteral("bot: ") + ChatController::kGreeting,
                                           "user: How do I connect?", "bot: Answer 1", "user: Best server for me?",
                                           QStringLiteral("bot: ") + ChatService::kUnavailable, "user: Why is it slow?",
                                           "bot: Answer 3"}));
        const auto sent = h->backend.requestsTo(kChat);
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent.at(0).json().value(QStringLiteral("message")).toString(), QStringLiteral("How do I connect?"));
        QCOMPARE(sent.at(0).json().value(QStringLiteral("context")).toArray(), QJsonArray());
        QCOMPARE(sent.at(1).json().value(QStringLiteral("context")).toArray(),
                 (QJsonArray{turn("user", QStringLiteral("How do I connect?")), turn("assistant", QStringLiteral("Answer 1"))}));
        QCOMPARE(sent.at(2).json().value(QStringLiteral("context")).toArray(),
                 (QJsonArray{turn("user", QStringLiteral("How do I connect?")), turn("assistant", QStringLiteral("Answer 1")),
                             turn("user", QStringLiteral("Best server for me?")), turn("assistant", ChatService::kUnavailable)}));
    }

    void oneMessageAtATime()
    {
        h->backend.script(QStringLiteral("POST"), kChat,
                          FixtureResponse::json(200, QByteArray(R"({"response":"Sure."})"), 300));
        ChatController c;
        c.attach(*h->container);
        QVERIFY(!c.send(QString()));
        QVERIFY(!c.send(QStringLiteral(" \n\t ")));
        QVERIFY(c.send(QStringLiteral("Privacy tips")));
        // A second Enter while the reply is awaited sends nothing.
        QVERIFY(!c.send(QStringLiteral("Privacy tips")));
        QTRY_VERIFY(!c.waiting());
        QCOMPARE(h->backend.requestsTo(kChat).size(), 1);
        QCOMPARE(contents(c).mid(1), (QStringList{"user: Privacy tips", "bot: Sure."}));
    }

    void replyAfterTheScreenClosedIsDropped()
    {
        h->backend.script(QStringLiteral("POST"), kChat,
                          FixtureResponse::json(200, QByteArray(R"({"response":"Too late."})"), 300));
        QSignalSpy answered(&h->backend, &FixtureServer::answered);
        auto *c = new ChatController;
        c->attach(*h->container);
        QVERIFY(c->send(QStringLiteral("Hello?")));
        delete c;
        QTRY_COMPARE(answered.count(), 1);
        QTest::qWait(100);
        // A new screen starts a new conversation, and the client still works.
        ChatController again;
        again.attach(*h->container);
        QCOMPARE(again.messages().count(), 1);
        QVERIFY(again.send(QStringLiteral("Hello again")));
        QTRY_VERIFY(!again.waiting());
        QCOMPARE(contents(again).last(), QStringLiteral("bot: Too late."));
    }

    void copyPutsTheMessageOnTheClipboard()
    {
        ChatController c;
        c.attach(*h->container);
        QVERIFY(c.copy(0));
        QCOMPARE(QGuiApplication::clipboard()->text(), ChatController::kGreeting);
        QVERIFY(!c.copy(1));
        QVERIFY(!c.copy(-1));
    }

    void answersBecomeBlocksWithoutHtmlOrImages()
    {
        const QString answer = QStringLiteral(
            "### How to connect\n\n"
            "1. Open the **Home** tab.\n2. Press `Connect`.\n\n"
            "- *one*\n- ~~two~~\n\n"
            "> Keep it on.\n\n"
            "<img src=\"http://127.0.0.1:9/pixel.png\"> and ![the logo](http://127.0.0.1:9/logo.png)\n\n"
            "```\nwg show\nwg-quick up\n```\n\n"
            "[our site](https://seluvpn.com) or [this](javascript:alert(1))");
        const QVariantList blocks = markdownBlocks(answer);
        QStringList kinds;
        for (const QVariant &b : blocks)
            kinds << b.toMap().value(QStringLiteral("kind")).toString();
        QCOMPARE(kinds, (QStringList{"heading", "item", "item", "item", "item", "paragraph", "paragraph", "code", "paragraph"}));

        auto block = [&](int i) { return blocks.at(i).toMap(); };
        QCOMPARE(block(0).value(QStringLiteral("level")).toInt(), 3);
        QCOMPARE(block(0).value(QStringLiteral("html")).toString(), QStringLiteral("<b>How to connect</b>"));
        QCOMPARE(block(1).value(QStringLiteral("marker")).toString(), QStringLiteral("1."));
        QCOMPARE(block(2).value(QStringLiteral("marker")).toString(), QStringLiteral("2."));
        QCOMPARE(block(3).value(QStringLiteral("marker")).toString(), QStringLiteral("•"));
        QVERIFY(block(1).value(QStringLiteral("html")).toString().contains(QStringLiteral("<b>Home</b>")));
        QVERIFY(block(2).value(QStringLiteral("html")).toString().contains(QStringLiteral("font-family:'JetBrains Mono'")));
        QCOMPARE(block(3).value(QStringLiteral("html")).toString(), QStringLiteral("<i>one</i>"));
        QCOMPARE(block(4).value(QStringLiteral("html")).toString(), QStringLiteral("<s>two</s>"));
        QCOMPARE(block(5).value(QStringLiteral("quote")).toInt(), 1);
        QCOMPARE(block(6).value(QStringLiteral("quote")).toInt(), 0);
        QCOMPARE(block(7).value(QStringLiteral("text")).toString(), QStringLiteral("wg show\nwg-quick up"));

        // Raw HTML shows as text; a picture shows as its description; neither is an element.
        const QString html = allHtml(blocks);
        QVERIFY2(!html.contains(QStringLiteral("<img"), Qt::CaseInsensitive), qPrintable(html));
        QVERIFY(block(6).value(QStringLiteral("html")).toString().startsWith(QStringLiteral("&lt;img src=")));
        QVERIFY(block(6).value(QStringLiteral("html")).toString().contains(QStringLiteral("the logo")));
        // Only web links stay links.
        QVERIFY(html.contains(QStringLiteral("<a href=\"https://seluvpn.com\">our site</a>")));
        QVERIFY(!html.contains(QStringLiteral("href=\"javascript")));
        QVERIFY(html.contains(QStringLiteral("this")));
    }
};

QTEST_MAIN(TestChatController)
#include "tst_chat_controller.moc"
