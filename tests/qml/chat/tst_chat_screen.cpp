// The support chat in the whole window, offscreen, against the fixture server.

#include "../shell/screen_fixture.h"

#include <core/services/chat_service.h>
#include <features/chat/chat_controller.h>

#include <QClipboard>
#include <QAccessible>
#include <QGuiApplication>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace selu;
using namespace selu::test;

namespace {

const QString kChat = QStringLiteral("/api/chat");

void openChat(ScreenFixture &f)
{
    f.settleOn(QStringLiteral("homeScreen"));
    f.h.get<Router>().push(QStringLiteral("/chat"));
    f.settleOn(QStringLiteral("chatScreen"));
}

// The text a bubble gives screen readers: who speaks, then what was said.
QString bubble(ScreenFixture &f, int index)
{
    QQuickItem *item = f.item(QStringLiteral("chatBubble%1").arg(index));
    return item ? QAccessible::queryAccessibleInterface(item)->text(QAccessible::Name) : QString();
}

FixtureResponse answer(const QString &markdown, int delayMs = 0)
{
    return FixtureResponse::json(200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("response"), markdown}},
                                 delayMs);
}

} // namespace

class TestChatScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The bubble's sharper corner (nearest the sender) is drawn with the rest
    // of its outline: the round corner's border does not show through it.
    void sharpCornerHasNoNotch()
    {
        ScreenFixture f;
        openChat(f);
        QQuickItem *greeting = f.item(QStringLiteral("chatBubble0"));
        const QColor fill = f.prop(QStringLiteral("chatBubbleShape0"), "color").value<QColor>();
        const QColor outline = f.prop(QStringLiteral("chatBubbleShape0"), "borderColor").value<QColor>();
        const auto near = [](const QColor &a, const QColor &b, int tolerance) {
            return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
                && std::abs(a.blue() - b.blue()) <= tolerance;
        };
        QVERIFY(!near(fill, outline, 12));
        const QImage shot = f.window->grabWindow();
        // Where a round corner of radius 18 would draw its border.
        const qreal d = 18 - 18 / std::sqrt(2.0);
        const QColor seen = shot.pixelColor(greeting->mapToScene(QPointF(d, d)).toPoint());
        QVERIFY2(near(seen, fill, 6), qPrintable(seen.name() + QStringLiteral(" is not the fill ") + fill.name()));
    }

    void askWithASuggestion()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) {
            h.backend.script(QStringLiteral("POST"), kChat,
                             answer(QStringLiteral("### How to connect\n\n1. Open the **Home** tab.\n2. Press `Connect`.\n\n"
                                                   "> It takes a second."),
                                    400));
        });
        openChat(f);
        QCOMPARE(bubble(f, 0), QStringLiteral("SeluBot: ") + ChatController::kGreeting);
        QVERIFY(f.shown(QStringLiteral("chatSuggestions")));
        QVERIFY(f.item(QStringLiteral("chatInput"))->hasActiveFocus());
        QCOMPARE(f.prop(QStringLiteral("chatInput"), "placeholderText").toString(), QStringLiteral("Type a message..."));

        f.click(QStringLiteral("chatSuggestion0"));
        QCOMPARE(bubble(f, 1), QStringLiteral("You: How do I connect?"));
        QCOMPARE(f.text(QStringLiteral("chatInput")), QString());
        QTRY_VERIFY(f.shown(QStringLiteral("chatTyping")));
        QVERIFY(!f.item(QStringLiteral("chatSend"))->isEnabled());

        QTRY_VERIFY(f.item(QStringLiteral("chatBubble2")));
        QVERIFY(!f.shown(QStringLiteral("chatTyping")));
        QVERIFY(f.item(QStringLiteral("chatSend"))->isEnabled());
        QVERIFY(!f.shown(QStringLiteral("chatSuggestions")));
        // The answer laid out as Markdown: heading, items, a quote.
        QObject *answerView = f.find(QStringLiteral("chatAnswer2"));
        QVERIFY(answerView);
        const auto block = [&](int i) {
            QObject *view = f.find(QStringLiteral("chatBlock%1").arg(i), answerView);
            return view ? view->property("text").toString() : QString();
        };
        // The blocks are laid out after the bubble appears (slowly on a busy machine).
        QTRY_VERIFY2(block(0).contains(QStringLiteral("How to connect")), qPrintable(block(0)));
        QVERIFY(block(1).contains(QStringLiteral("<b>Home</b>")));
        QCOMPARE(block(3), QStringLiteral("It takes a second."));
        QCOMPARE(f.h.backend.requestsTo(kChat).size(), 1);
        QCOMPARE(f.h.backend.requestsTo(kChat).first().json().value(QStringLiteral("message")).toString(),
                 QStringLiteral("How do I connect?"));
    }

    void enterSendsOnceWhileWaiting()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) {
            h.backend.script(QStringLiteral("POST"), kChat, answer(QStringLiteral("Try another server."), 500));
        });
        openChat(f);
        f.type(QStringLiteral("Why is it slow?"));
        QTest::keyClick(f.window, Qt::Key_Return);
        f.type(QStringLiteral("Hello?"));
        QTest::keyClick(f.window, Qt::Key_Return);
        f.settle();
        // The second Enter came while the reply was awaited: nothing sent, the text stays.
        QCOMPARE(f.text(QStringLiteral("chatInput")), QStringLiteral("Hello?"));
        QTRY_VERIFY(f.item(QStringLiteral("chatBubble2")));
        QCOMPARE(bubble(f, 2), QStringLiteral("SeluBot: Try another server."));
        QCOMPARE(f.h.backend.requestsTo(kChat).size(), 1);
        QVERIFY(!f.item(QStringLiteral("chatBubble3")));
        // Now it goes, with the first exchange as its history.
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_COMPARE(f.h.backend.requestsTo(kChat).size(), 2);
        QCOMPARE(f.h.backend.requestsTo(kChat).at(1).json().value(QStringLiteral("context")).toArray().size(), 2);
    }

    void failureShowsAsTheAnswer()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) {
            h.backend.script(QStringLiteral("POST"), kChat,
                             FixtureResponse::json(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Please sign in")}}));
        });
        openChat(f);
        f.click(QStringLiteral("chatSuggestion3"));
        QTRY_VERIFY(f.item(QStringLiteral("chatBubble2")));
        QCOMPARE(bubble(f, 2), QStringLiteral("SeluBot: ") + ChatService::kLogIn);
    }

    // Neither raw HTML nor a Markdown picture in an answer makes the app fetch anything.
    void picturesInAnAnswerAreNeverFetched()
    {
        ScreenFixture f;
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(f.h.backend.port());
        f.h.backend.script(QStringLiteral("*"), QStringLiteral("/pixel.png"), FixtureResponse::json(200, QByteArray("{}")));
        f.h.backend.script(QStringLiteral("*"), QStringLiteral("/logo.png"), FixtureResponse::json(200, QByteArray("{}")));
        f.h.backend.script(QStringLiteral("POST"), kChat,
                           answer(QStringLiteral("Look: <img src=\"%1/pixel.png\" width=\"1\">\n\n![our logo](%1/logo.png)\n\n"
                                                 "<b>not bold</b>")
                                      .arg(base)));
        openChat(f);
        f.click(QStringLiteral("chatSuggestion1"));
        QTRY_VERIFY(f.item(QStringLiteral("chatBubble2")));
        f.settle(800);
        QVERIFY(f.h.backend.requestsTo(QStringLiteral("/pixel.png")).isEmpty());
        QVERIFY(f.h.backend.requestsTo(QStringLiteral("/logo.png")).isEmpty());
        QObject *answerView = f.find(QStringLiteral("chatAnswer2"));
        const QString first = f.find(QStringLiteral("chatBlock0"), answerView)->property("text").toString();
        QVERIFY2(first.startsWith(QStringLiteral("Look: &lt;img src=")), qPrintable(first));
        QCOMPARE(f.find(QStringLiteral("chatBlock1"), answerView)->property("text").toString(), QStringLiteral("our logo"));
        QCOMPARE(f.find(QStringLiteral("chatBlock2"), answerView)->property("text").toString(),
                 QStringLiteral("&lt;b&gt;not bold&lt;/b&gt;"));
    }

    void copyingShowsANote()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) {
            h.backend.script(QStringLiteral("POST"), kChat, answer(QStringLiteral("Use **Quad9**.")));
        });
        openChat(f);
        QGuiApplication::clipboard()->clear();
        f.click(QStringLiteral("chatCopy0"));
        QCOMPARE(QGuiApplication::clipboard()->text(), ChatController::kGreeting);
        QVERIFY(f.shown(QStringLiteral("chatCopiedNote")));
        QTRY_VERIFY_WITH_TIMEOUT(!f.shown(QStringLiteral("chatCopiedNote")), 2000);

        f.click(QStringLiteral("chatSuggestion3"));
        QTRY_VERIFY(f.item(QStringLiteral("chatBubble2")));
        f.settle(400);
        // Pressing and holding the user's own bubble copies it.
        QQuickItem *mine = f.item(QStringLiteral("chatBubble1"));
        const QPoint centre = mine->mapToScene(QPointF(mine->width() / 2, mine->height() / 2)).toPoint();
        QTest::mousePress(f.window, Qt::LeftButton, Qt::NoModifier, centre);
        QTest::qWait(1100);
        QTest::mouseRelease(f.window, Qt::LeftButton, Qt::NoModifier, centre);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Privacy tips"));
        // By keyboard: Enter on the answer's bubble copies the answer as written.
        f.item(QStringLiteral("chatBubble2"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(f.window, Qt::Key_Return);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Use **Quad9**."));
    }

    void closingDropsTheReply()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) {
            h.backend.script(QStringLiteral("POST"), kChat, answer(QStringLiteral("Too late."), 500));
        });
        QSignalSpy answered(&f.h.backend, &FixtureServer::answered);
        openChat(f);
        f.click(QStringLiteral("chatSuggestion2"));
        QTRY_VERIFY(f.shown(QStringLiteral("chatTyping")));
        QTest::keyClick(f.window, Qt::Key_Escape);
        f.settleOn(QStringLiteral("homeScreen"));
        QTRY_COMPARE(answered.count(), 1);
        f.settle(200);
        // Opened again: a new conversation.
        f.h.get<Router>().push(QStringLiteral("/chat"));
        f.settleOn(QStringLiteral("chatScreen"));
        QVERIFY(f.item(QStringLiteral("chatBubble0")));
        QVERIFY(!f.item(QStringLiteral("chatBubble1")));
        QVERIFY(f.shown(QStringLiteral("chatSuggestions")));
    }
};

QTEST_MAIN(TestChatScreen)
#include "tst_chat_screen.moc"
