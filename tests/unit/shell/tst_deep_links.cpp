/*
 * Checks how activation tokens get from links to the screens. A table of links pins down which
 * forms carry a token, then a FakeListener drives DeepLinkService through a launch link, later
 * links and the consuming of a token. The last tests use the real DesktopLinkListener, fed first
 * by program arguments and then by URL-open events sent to the application object. Order matters
 * throughout: who has subscribed before initialize() decides who hears of the launch link.
 */
#include <core/platform/link_listener.h>
#include <core/services/deep_link_service.h>

#include <fixtures/await.h>

#include <QCoroSignal>

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>


using namespace selu;
using selu::test::await;

namespace {

// Written in lower case because QUrl lower-cases hosts, which is how the table's SELUVPN.com link
// can match it.
const QString kWebHost = QStringLiteral("seluvpn.com");

// A listener whose launch link and later links the test decides.
class FakeListener final : public LinkListener {
public:
    std::optional<QUrl> launch;
    // Answers only after a turn of the event loop, so the service is tested against a launch link
    // that is not there at once. The timer is a local of the coroutine and so lives on in its
    // frame while it is suspended.
    QCoro::Task<std::optional<QUrl>> initialLink() override
    {
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(0);
        co_await qCoro(&turn, &QTimer::timeout);
        co_return launch;
    }
    void deliver(const QUrl &url) { Q_EMIT linkReceived(url); }
};

} // namespace

class TestDeepLinks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recognisesEveryLinkForm_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("token"); // null: no token
        QTest::newRow("activate host") << "seluvpn://activate?token=SELU-AB12-CD34-EF56" << "SELU-AB12-CD34-EF56";
        // The %20 is decoded to a space, but neither trimming nor a change of case is applied to
        // the token.
        QTest::newRow("kept exactly as found") << "seluvpn://activate?token=%20selu-ab12%20" << " selu-ab12 ";
        QTest::newRow("scheme and host in capitals") << "SELUVPN://ACTIVATE?token=SELU-1" << "SELU-1";
        // A bare activate is the name of the action and must not be mistaken for a token in the
        // host's place; the activate path without a token below guards the same for the path.
        QTest::newRow("activate without query") << "seluvpn://activate" << QString();
        QTest::newRow("activate with empty token") << "seluvpn://activate?token=" << QString();
        QTest::newRow("activate path") << "seluvpn://app/activate?token=SELU-2" << "SELU-2";
        QTest::newRow("activate path without token") << "seluvpn://app/activate?x=1" << QString();
        // Only the first segment counts, so extra is dropped. Unlike a host, a path keeps its
        // capitals.
        QTest::newRow("first path segment") << "seluvpn://app/SELU-3/extra" << "SELU-3";
        // QUrl normalises the host to lower case, so a token written there arrives as
        // selu-ab12-cd34 whatever the link said.
        QTest::newRow("host is the token, lower-cased") << "seluvpn://SELU-AB12-CD34" << "selu-ab12-cd34";
        QTest::newRow("host token with trailing slash") << "seluvpn://SELU-AB12/" << "selu-ab12";
        QTest::newRow("nothing at all") << "seluvpn:" << QString();
        QTest::newRow("web activation") << "https://seluvpn.com/activate?token=SELU-4" << "SELU-4";
        QTest::newRow("web activation sub-path") << "https://SELUVPN.com/activate/now?token=SELU-5" << "SELU-5";
        // From here on each row breaks one condition: the path, the host, https, or the scheme as
        // a whole.
        QTest::newRow("web host other path") << "https://seluvpn.com/buy?token=SELU-6" << QString();
        QTest::newRow("other host") << "https://evil.example/activate?token=SELU-7" << QString();
        QTest::newRow("plain http") << "http://seluvpn.com/activate?token=SELU-8" << QString();
        QTest::newRow("other scheme") << "mailto:someone@seluvpn.com?token=x" << QString();
    }
    void recognisesEveryLinkForm()
    {
        QFETCH(QString, link);
        QFETCH(QString, token);
        const auto found = DeepLinkService::tokenFromLink(QUrl(link), kWebHost);
        // A null string in the table stands for no token, and either an absent or an empty result
        // satisfies it.
        if (token.isNull()) {
            QVERIFY2(!found || found->isEmpty(), qPrintable(found.value_or(QString())));
        } else {
            QVERIFY(found.has_value());
            QCOMPARE(*found, token);
        }
    }

    void publishesTheLaunchLinkToThoseSubscribedAndLaterLinksToAll()
    {
        FakeListener listener;
        listener.launch = QUrl(QStringLiteral("seluvpn://activate?token=SELU-LAUNCH"));
        DeepLinkService service(listener, kWebHost);
        // Both spies are in place before initialize(), since the launch token is announced during
        // that call and not repeated for later subscribers.
        QSignalSpy root(&service, &DeepLinkService::tokenReceived);
        QSignalSpy watchers(&service, &DeepLinkService::changed);
        await(service.initialize());
        QCOMPARE(root.size(), 1);
        QCOMPARE(root.at(0).at(0).toString(), QStringLiteral("SELU-LAUNCH"));
        QCOMPARE(service.pendingToken(), QStringLiteral("SELU-LAUNCH"));

        // A screen that subscribes now does not get the launch token.
        QSignalSpy late(&service, &DeepLinkService::tokenReceived);
        // A link without a token is passed over: neither tokenReceived nor changed is emitted for
        // it, which the count of 3 below relies on.
        listener.deliver(QUrl(QStringLiteral("https://seluvpn.com/buy")));
        QCOMPARE(late.size(), 0);
        listener.deliver(QUrl(QStringLiteral("seluvpn://SELU-NEXT")));
        QCOMPARE(late.size(), 1);
        QCOMPARE(root.size(), 2);
        QCOMPARE(late.at(0).at(0).toString(), QStringLiteral("selu-next"));

        service.consumePendingToken();
        QVERIFY(service.pendingToken().isEmpty());
        // One change for the launch token, one for selu-next and one for consuming it; the /buy
        // link adds none.
        QCOMPARE(watchers.size(), 3);

        // initialize() runs once: a second call does not publish the launch link again.
        await(service.initialize());
        QCOMPARE(root.size(), 2);
    }

    void takesTheLaunchLinkFromTheCommandLine()
    {
        // The option and the file path before the link are skipped over, not taken as links.
        const auto link = DesktopLinkListener::linkFromArguments(
            {"seluvpn", "--screenshot", "/tmp/x.png", "seluvpn://activate?token=SELU-ARG"});
        QVERIFY(link.has_value());
        QCOMPARE(link->toString(), QStringLiteral("seluvpn://activate?token=SELU-ARG"));
        QVERIFY(!DesktopLinkListener::linkFromArguments({"seluvpn", "relative/path", "ftp://x/y"}).has_value());
        // The first argument is the program's name and is ignored even when it looks like a link.
        QVERIFY(!DesktopLinkListener::linkFromArguments({"seluvpn://activate?token=PROGRAM-NAME"}).has_value());

        DesktopLinkListener listener({"seluvpn", "seluvpn://SELU-A"});
        QCOMPARE(await(listener.initialLink()), std::optional<QUrl>(QUrl(QStringLiteral("seluvpn://SELU-A"))));
        // Asking again gives the same link: handing it out must not use it up.
        QCOMPARE(await(listener.initialLink()), std::optional<QUrl>(QUrl(QStringLiteral("seluvpn://SELU-A"))));
    }

    // macOS delivers the launch link as a URL-open event, often before the
    // deep-link service has subscribed: it must still reach the service.
    void urlOpenEventsBeforeAndAfterTheLaunchLinkIsAsked()
    {
        // sendEvent() delivers before it returns, so the checks that follow a call need no turn of
        // the event loop.
        const auto open = [](const char *link) {
            QFileOpenEvent event{QUrl(QString::fromLatin1(link))};
            QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
        };
        // Has only the program name as argument, so the links in this test can come from events
        // alone.
        DesktopLinkListener listener({"seluvpn"});
        QSignalSpy links(&listener, &LinkListener::linkReceived);
        open("seluvpn://activate?token=SELU-LAUNCH");
        open("seluvpn://activate?token=SELU-SECOND");
        // Both events are held back while nobody has asked for the launch link; emitting them now
        // would lose them, as the service does not exist yet.
        QCOMPARE(links.size(), 0);

        DeepLinkService service(listener, QStringLiteral("seluvpn.com"));
        QSignalSpy tokens(&service, &DeepLinkService::tokenReceived);
        (void)service.initialize();
        // The task is not awaited, so this check runs the event loop until both held links have
        // come through, in the order they were opened.
        QTRY_COMPARE(tokens.size(), 2);
        QCOMPARE(tokens.at(0).at(0).toString(), QStringLiteral("SELU-LAUNCH"));
        QCOMPARE(tokens.at(1).at(0).toString(), QStringLiteral("SELU-SECOND"));

        // Once the launch link is out, events are links at once.
        open("seluvpn://activate?token=SELU-LATER");
        // Compared without waiting: a link that was still queued at this point would fail the
        // test.
        QCOMPARE(tokens.size(), 3);
        QCOMPARE(tokens.at(2).at(0).toString(), QStringLiteral("SELU-LATER"));
    }
};

QTEST_GUILESS_MAIN(TestDeepLinks)
#include "tst_deep_links.moc"
