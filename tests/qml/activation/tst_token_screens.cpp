/*
 * Drives the token access and activation screens through a real window with clicks and key
 * presses, while a scripted backend gives the answers. Each test builds its own ScreenFixture from
 * a start route and a lambda that scripts the answers, so no requests, routes or opened links
 * carry over between tests. Results are read back from three sides: the items found by name, the
 * requests the backend recorded, and the router's stack of paths. Steps whose effect depends on an
 * answer are polled with the QTRY macros, and later steps rely on that wait having finished.
 */
#include "../shell/screen_fixture.h"

#include <unit/activation/account_fixtures.h>

#include <core/config/app_config.h>
#include <core/providers/auth_state_notifier.h>
#include <core/services/deep_link_service.h>

#include <QQmlProperty>
#include <QTest>

using namespace selu;
using namespace selu::test;

namespace {

// Both screens post here, so the tests count the requests to this path to prove that a token was
// sent once, again, or not at all.
const QString kActivate = QStringLiteral("/api/activate");

// Puts the backend at the device limit: the 403 turns the activation down and the second answer
// supplies the rows of the dialog. The limit is passed apart from the list, so the two may differ,
// as with nine devices against a limit of 1. A test that activates twice scripts this once and
// expects the limit both times.
void scriptLimit(ShellHarness &h, const QJsonArray &devices = threeTokenDevices(), qint64 max = 3)
{
    h.backend.script(QStringLiteral("POST"), kActivate, messageAnswer(403, QStringLiteral("Device limit reached")));
    h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/token/devices"), devicesAnswer(devices, max));
}

} // namespace

// The slots share no members, so they can run alone or in another order. What they do share is the
// object names of the QML items: renaming an item there breaks the lookups here at run time, not
// at compile time.
class TestTokenScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Follows one token from empty field to success. The two local checks, empty and badly formed,
    // must stop the token before the backend hears of it; only the corrected text is sent, in
    // upper case.
    void tokenAccessChecksOnEnterAndActivates()
    {
        ScreenFixture f(QStringLiteral("/token-access"),
                        [](ShellHarness &h) { h.backend.script(QStringLiteral("POST"), kActivate, activationAnswer(12, 200)); });
        f.settleOn(QStringLiteral("tokenAccessScreen"));
        QCOMPARE(f.text(QStringLiteral("tokenTitle")), QStringLiteral("Access Token"));
        QCOMPARE(f.prop(QStringLiteral("tokenFieldInput"), "placeholderText").toString(),
                 QStringLiteral("SELU-XXXX-XXXX-XXXX"));
        // Alone on the stack: the way back leads home.
        QCOMPARE(f.prop(QStringLiteral("tokenBack"), "tip").toString(), QStringLiteral("Home"));
        QVERIFY(!f.shown(QStringLiteral("tokenError")));
        // Screen readers hear what the field is for, not its hint.
        QObject *field = f.find(QStringLiteral("tokenFieldInput"));
        QCOMPARE(QQmlProperty::read(field, QStringLiteral("Accessible.name"), qmlContext(field)).toString(),
                 QStringLiteral("Access token"));

        f.click(QStringLiteral("tokenFieldInput"));
        f.key(Qt::Key_Return);
        QCOMPARE(f.text(QStringLiteral("tokenFieldError")), QStringLiteral("Please enter your access token"));
        // The leading space is what makes this token malformed. The later Home and Delete remove
        // just that character, and the remaining selu-ab12 is then accepted.
        f.type(QStringLiteral(" selu-ab12"));
        f.key(Qt::Key_Enter);
        QCOMPARE(f.text(QStringLiteral("tokenFieldError")), QStringLiteral("Invalid token format"));
        // Checked before the text is corrected, because after the next Return a request is
        // expected and the list is no longer empty.
        QVERIFY(f.h.backend.requestsTo(kActivate).isEmpty());

        f.key(Qt::Key_Home);
        f.key(Qt::Key_Delete);
        f.key(Qt::Key_Return);
        // The busy state has to be seen before the second click below; otherwise that click could
        // not show that a press during a running request is ignored.
        QTRY_VERIFY(f.prop(QStringLiteral("tokenActivate"), "busy").toBool());
        QVERIFY(f.shown(QStringLiteral("tokenActivateProgress")));
        // A second press while in flight sends nothing more.
        f.click(QStringLiteral("tokenActivate"));
        // The stack held only /token-access, so ending with just "/" means that success replaced
        // the screen and did not put home on top of it. The count of 1 below is read after this,
        // when the second press has had its chance to send.
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/"});
        QCOMPARE(f.h.backend.requestsTo(kActivate).size(), 1);
        QCOMPARE(f.h.backend.requestsTo(kActivate).first().json().value(QStringLiteral("token")).toString(),
                 QStringLiteral("SELU-AB12"));
    }

    // Covers the ways off the screen and the wording of a refusal. Home lies beneath the page
    // here, so the back button pops to it.
    void tokenAccessShowsFailuresAndOpensItsLinks()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) {
            // The 401 carries no message, so the screen has to supply its own text, "Invalid or
            // expired token". With a message in the answer that message is shown, as the "Token
            // revoked" case in the link test has it.
            h.scriptFreeServer(serverJson(7));
            h.backend.script(QStringLiteral("POST"), kActivate, FixtureResponse::json(401, QByteArray()));
        });
        f.h.get<Router>().push(QStringLiteral("/token-access"), {{QStringLiteral("token"), QStringLiteral("selu-zz99")}});
        f.settleOn(QStringLiteral("tokenAccessScreen"));
        // The token came in lower case as a route argument, so the upper case shows that prefilled
        // text is normalised just like typed text.
        QCOMPARE(f.prop(QStringLiteral("tokenFieldInput"), "text").toString(), QStringLiteral("SELU-ZZ99"));
        QVERIFY(f.shown(QStringLiteral("tokenBack")));
        f.click(QStringLiteral("tokenActivate"));
        QTRY_VERIFY(f.shown(QStringLiteral("tokenError")));
        QCOMPARE(f.text(QStringLiteral("tokenErrorText")), QStringLiteral("Invalid or expired token"));

        f.click(QStringLiteral("tokenDashboard"));
        f.click(QStringLiteral("tokenTerms"));
        f.click(QStringLiteral("tokenPrivacy"));
        const QString web = AppConfig::webBaseUrl();
        // The list is compared in order, so it must match the order of the three clicks above.
        QCOMPARE(f.h.urls->opened, (QList<QUrl>{QUrl(web + "/buy"), QUrl(web + "/terms"), QUrl(web + "/privacy")}));

        f.click(QStringLiteral("tokenForgot"));
        QCOMPARE(f.h.get<Router>().paths(), (QStringList{"/", "/token-access", "/account-recovery"}));
        f.h.get<Router>().pop();
        f.settleOn(QStringLiteral("tokenAccessScreen"));
        f.click(QStringLiteral("tokenBack"));
        QCOMPARE(f.h.get<Router>().paths(), QStringList{"/"});
    }

    // Pins the tab order. Focus starts in the text field, so seven Tabs name the seven other
    // controls, from the scan button next to the field to the back button at the end.
    void keyboardReachesEveryControlInOrder()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) { h.scriptFreeServer(serverJson(7)); });
        f.h.get<Router>().push(QStringLiteral("/token-access"));
        f.settleOn(QStringLiteral("tokenAccessScreen"));
        f.click(QStringLiteral("tokenFieldInput"));
        QStringList order;
        for (int i = 0; i < 7; ++i) {
            f.key(Qt::Key_Tab);
            order << f.focusName();
        }
        QCOMPARE(order, (QStringList{"tokenScanButton", "tokenActivate", "tokenForgot", "tokenDashboard", "tokenTerms",
                                     "tokenPrivacy", "tokenBack"}));
        QCOMPARE(f.prop(QStringLiteral("tokenScanButton"), "tip").toString(), QStringLiteral("Scan QR code"));
        // Esc pops the page.
        f.key(Qt::Key_Escape);
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/"});
    }

    // A scanned code may only fill the field; sending it stays with the user.
    void scanningReplacesTheScreenAndOnlyFillsTheField()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) { h.scriptFreeServer(serverJson(7)); });
        f.h.get<Router>().push(QStringLiteral("/token-access"));
        f.settleOn(QStringLiteral("tokenAccessScreen"));
        // Held from before the scan because the test later calls into the same page object;
        // opening the scanner hides the form but keeps the page and its controller.
        QQuickItem *screen = f.page();

        f.click(QStringLiteral("tokenScanButton"));
        QVERIFY(screen->property("controller").value<QObject *>()->property("scanning").toBool());
        QVERIFY(!f.shown(QStringLiteral("tokenAccessForm")));
        QVERIFY(f.prop(QStringLiteral("tokenScanner"), "item").value<QObject *>() != nullptr);
        // Esc closes the scanner, not the page.
        f.key(Qt::Key_Escape);
        QVERIFY(f.shown(QStringLiteral("tokenAccessForm")));
        QCOMPARE(f.h.get<Router>().paths(), (QStringList{"/", "/token-access"}));

        f.click(QStringLiteral("tokenScanButton"));
        // Calls the page's "scanned" directly with a code, so the outcome does not depend on a
        // camera or an image.
        QVERIFY(QMetaObject::invokeMethod(screen, "scanned", Q_ARG(QVariant, QStringLiteral("SELU-QR12-AB34"))));
        f.settle();
        QVERIFY(f.shown(QStringLiteral("tokenAccessForm")));
        QCOMPARE(f.prop(QStringLiteral("tokenFieldInput"), "text").toString(), QStringLiteral("SELU-QR12-AB34"));
        // Absence cannot be polled for: the check would pass at once. The wait runs the event loop
        // for 50 ms so that a request started by the scan would be recorded first.
        QTest::qWait(50);
        QVERIFY(f.h.backend.requestsTo(kActivate).isEmpty());
    }

    // Walks the dialog through its three exits from a removal: refused at the question, confirmed,
    // and cancelled afterwards. Rows are numbered from 0, so deviceRow2 is the third and last of
    // the default devices.
    void deviceLimitDialogOnTokenAccess()
    {
        ScreenFixture f(QStringLiteral("/token-access"), [](ShellHarness &h) {
            scriptLimit(h);
            h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/token/devices/remove"),
                             FixtureResponse::json(200, QJsonObject{{QStringLiteral("success"), true}}));
        });
        f.settleOn(QStringLiteral("tokenAccessScreen"));
        f.click(QStringLiteral("tokenFieldInput"));
        f.type(QStringLiteral("SELU-AB12"));
        f.click(QStringLiteral("tokenActivate"));
        QTRY_VERIFY(f.opened(QStringLiteral("deviceLimitDialog")));
        QTRY_VERIFY(f.shown(QStringLiteral("deviceRow2")));
        QCOMPARE(f.text(QStringLiteral("deviceLimitTitle")), QStringLiteral("Device Limit Reached"));
        QCOMPARE(f.text(QStringLiteral("deviceLimitText")),
                 QStringLiteral("Your plan allows 3 devices. Remove a device to continue."));
        QCOMPARE(f.text(QStringLiteral("deviceName2")), QStringLiteral("Unknown Device"));
        QCOMPARE(f.text(QStringLiteral("deviceStatus0")), QStringLiteral("Active"));
        QCOMPARE(f.text(QStringLiteral("deviceStatus1")), QStringLiteral("Inactive"));
        // The token-access look: no server line.
        QVERIFY(!f.shown(QStringLiteral("deviceServer0")));
        QVERIFY(!f.shown(QStringLiteral("tokenError")));

        // A click outside does not close it.
        QTest::mouseClick(f.window, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
        f.settle();
        QVERIFY(f.opened(QStringLiteral("deviceLimitDialog")));

        f.click(QStringLiteral("deviceRemove0"));
        QTRY_VERIFY(f.opened(QStringLiteral("deviceRemoveConfirm")));
        QCOMPARE(f.text(QStringLiteral("deviceRemoveConfirmTitle")), QStringLiteral("Remove Device?"));
        QCOMPARE(f.text(QStringLiteral("deviceRemoveConfirmText")),
                 QStringLiteral("Are you sure you want to remove \"Office Mac\"?"));
        // Esc answers no and leaves the device dialog open.
        f.key(Qt::Key_Escape);
        QTRY_VERIFY(!f.opened(QStringLiteral("deviceRemoveConfirm")));
        QVERIFY(f.opened(QStringLiteral("deviceLimitDialog")));
        // Only the confirmation may send the removal; opening the question and answering no must
        // leave the backend untouched.
        QVERIFY(f.h.backend.requestsTo(QStringLiteral("/api/token/devices/remove")).isEmpty());

        // Removing re-activates; still at the limit, the dialog comes back.
        f.click(QStringLiteral("deviceRemove1"));
        QTRY_VERIFY(f.opened(QStringLiteral("deviceRemoveConfirm")));
        f.click(QStringLiteral("deviceRemoveConfirmConfirm"));
        // The first request came from the Activate button, the second follows the removal without
        // another press.
        QTRY_COMPARE(f.h.backend.requestsTo(kActivate).size(), 2);
        QTRY_VERIFY(f.opened(QStringLiteral("deviceLimitDialog")));

        // Cancel by keyboard: the screen is idle, with no error.
        QTRY_COMPARE(f.focusName(), QStringLiteral("deviceLimitCancel"));
        // Space acts on whichever item has the focus, so the wait above for the Cancel button is
        // needed before this press.
        f.key(Qt::Key_Space);
        QTRY_VERIFY(!f.opened(QStringLiteral("deviceLimitDialog")));
        QVERIFY(!f.shown(QStringLiteral("tokenError")));
        QVERIFY(!f.prop(QStringLiteral("tokenActivate"), "busy").toBool());
    }

    // Nine rows are enough to outgrow the list: its height stops at 300 while its content is
    // taller, so the rest is reached by scrolling. The limit of 1 also brings out the singular "1
    // device", which follows the limit and not the nine rows.
    void deviceListScrollsBeyond300Pixels()
    {
        QJsonArray many;
        for (int i = 1; i <= 9; ++i)
            many.append(tokenDeviceJson(i, QStringLiteral("Device %1").arg(i), QStringLiteral("linux"), true));
        ScreenFixture f(QStringLiteral("/token-access"), [&many](ShellHarness &h) { scriptLimit(h, many, 1); });
        f.settleOn(QStringLiteral("tokenAccessScreen"));
        f.click(QStringLiteral("tokenFieldInput"));
        f.type(QStringLiteral("SELU-AB12"));
        f.key(Qt::Key_Return);
        QTRY_VERIFY(f.shown(QStringLiteral("deviceLimitList")));
        QTRY_COMPARE(f.prop(QStringLiteral("deviceLimitList"), "height").toReal(), 300.0);
        QVERIFY(f.prop(QStringLiteral("deviceLimitList"), "contentHeight").toReal() > 300.0);
        QCOMPARE(f.text(QStringLiteral("deviceLimitText")),
                 QStringLiteral("Your plan allows 1 device. Remove a device to continue."));
        // Esc works as "Cancel".
        f.key(Qt::Key_Escape);
        QTRY_VERIFY(!f.opened(QStringLiteral("deviceLimitDialog")));
        QCOMPARE(f.h.get<Router>().paths(), QStringList{"/token-access"});
    }

    // The same limit and dialog seen from the activation screen, where the wording is fuller: a
    // server line for a row and an extra sentence in the question. It also takes the path on which
    // the removal fails.
    void activationScreenHasItsOwnLookAndWayBack()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) {
            h.scriptFreeServer(serverJson(7));
            scriptLimit(h);
            h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/token/devices/remove"),
                             messageAnswer(500, QStringLiteral("Removal is not possible now")));
            // Makes opening a link fail, so the purchase button has to report the address in a
            // snack instead.
            h.urls->failuresLeft = 2;
        });
        f.h.get<Router>().push(QStringLiteral("/activation"));
        f.settleOn(QStringLiteral("activationScreen"));
        QVERIFY(f.shown(QStringLiteral("activationBack")));
        QVERIFY(!f.find(QStringLiteral("tokenScanButton"), f.page()));
        QVERIFY(!f.find(QStringLiteral("tokenForgot"), f.page()));

        f.click(QStringLiteral("activationPurchase"));
        QTRY_COMPARE(f.snack(), QStringLiteral("Could not open: ") + AppConfig::webBaseUrl() + QStringLiteral("/register"));

        f.click(QStringLiteral("activationTokenFieldInput"));
        f.key(Qt::Key_Return);
        QCOMPARE(f.text(QStringLiteral("activationTokenFieldError")), QStringLiteral("Please enter your access token"));
        f.type(QStringLiteral("selu-ab12"));
        f.click(QStringLiteral("activationActivate"));
        QTRY_VERIFY(f.shown(QStringLiteral("deviceServer0")));
        QCOMPARE(f.text(QStringLiteral("deviceServer0")), QStringLiteral("Server: Berlin 1"));
        // The second of the default devices is the inactive one, and its row gets no server line
        // even on this screen.
        QVERIFY(!f.shown(QStringLiteral("deviceServer1")));
        f.click(QStringLiteral("deviceRemove1"));
        QTRY_VERIFY(f.opened(QStringLiteral("deviceRemoveConfirm")));
        QCOMPARE(f.text(QStringLiteral("deviceRemoveConfirmText")),
                 QStringLiteral("Are you sure you want to remove \"Pixel\"? This will disconnect it from the VPN."));
        f.click(QStringLiteral("deviceRemoveConfirmConfirm"));
        // The failure replaces the list; only Cancel leads on.
        QTRY_VERIFY(f.shown(QStringLiteral("deviceLimitError")));
        QCOMPARE(f.text(QStringLiteral("deviceLimitErrorText")), QStringLiteral("Removal is not possible now"));
        // With the list gone there is no row left to remove, so the dialog cannot start a second
        // removal from here.
        QVERIFY(!f.shown(QStringLiteral("deviceLimitList")));
        f.click(QStringLiteral("deviceLimitCancel"));
        QTRY_VERIFY(!f.opened(QStringLiteral("deviceLimitDialog")));

        // Esc pops the page now that nothing lies over it.
        f.page()->forceActiveFocus();
        // Keys go to the item with the focus, and the line above hands it to the page rather than
        // relying on where the closed dialog left it.
        f.key(Qt::Key_Escape);
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/"});
    }

    // One kind of link, two outcomes: away from the token screen it opens that screen and only
    // fills the field, while on that screen it activates at once.
    void aLinkGoesToTheTokenScreenOnTopOrOpensOne()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) {
            h.scriptFreeServer(serverJson(7));
            h.backend.script(QStringLiteral("POST"), kActivate, messageAnswer(401, QStringLiteral("Token revoked")));
        });
        // The link's handling depends on whether someone is signed in, so the sign-in state must
        // be known before the first link arrives.
        QTRY_VERIFY(f.h.get<AuthStateNotifier>().hasValue());
        auto &links = f.h.get<DeepLinkService>();
        // Signed out on home: token access opens with the token, nothing is sent.
        links.handleLink(QUrl(QStringLiteral("seluvpn://SELU-AB12")));
        QTRY_COMPARE(f.h.get<Router>().paths(), (QStringList{"/", "/token-access"}));
        f.settleOn(QStringLiteral("tokenAccessScreen"));
        // In this form the token is the host part of the link, which QUrl keeps in lower case, so
        // the upper case in the field is restored by the app.
        QCOMPARE(f.prop(QStringLiteral("tokenFieldInput"), "text").toString(), QStringLiteral("SELU-AB12"));
        QVERIFY(f.h.backend.requestsTo(kActivate).isEmpty());

        // With the screen on top, the next link is activated there, once.
        links.handleLink(QUrl(QStringLiteral("seluvpn://activate?token=quelt-cd34")));
        // The refusal is the sign that the second link was sent. The token now sits in the query
        // and has another prefix, and the stack below stays at two pages, so no second token
        // screen was opened.
        QTRY_VERIFY(f.shown(QStringLiteral("tokenError")));
        QCOMPARE(f.prop(QStringLiteral("tokenFieldInput"), "text").toString(), QStringLiteral("QUELT-CD34"));
        QCOMPARE(f.text(QStringLiteral("tokenErrorText")), QStringLiteral("Token revoked"));
        QCOMPARE(f.h.backend.requestsTo(kActivate).size(), 1);
        QCOMPARE(f.h.get<Router>().paths(), (QStringList{"/", "/token-access"}));
        QVERIFY(!f.prop(QStringLiteral("tokenSwitchDialog"), "visible").toBool());
    }
};

// These tests need a window, focus and key events, so the main function has to create a GUI
// application; a guiless one would not do. The moc include after it must stay, because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestTokenScreens)
#include "tst_token_screens.moc"
