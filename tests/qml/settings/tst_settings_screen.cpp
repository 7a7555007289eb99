// The settings screen in the whole window, offscreen, on real parts.

#include "../shell/screen_fixture.h"

#include <unit/activation/account_fixtures.h>

#include <core/config/app_config.h>
#include <core/providers/auth_state_notifier.h>
#include <core/providers/connection_notifier.h>
#include <core/providers/settings_notifier.h>
#include <features/settings/settings_controller.h>

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace selu;
using namespace selu::test;

namespace {

// Shown, looking only under `root`.
bool shownIn(ScreenFixture &f, const QString &name, QObject *root)
{
    auto *item = qobject_cast<QQuickItem *>(f.find(name, root));
    return item && item->isVisible();
}

// The settings screen pushed over home, as the drawer does.
void openSettings(ScreenFixture &f)
{
    f.h.get<Router>().push(QStringLiteral("/settings"));
    f.settleOn(QStringLiteral("settingsScreen"));
}

void focus(ScreenFixture &f, const QString &name)
{
    f.item(name)->forceActiveFocus(Qt::TabFocusReason);
    f.settle();
}

// A click as a user makes it: the page first scrolls the control into view
// (focusing it does), then the press lands in its middle.
void press(ScreenFixture &f, const QString &name)
{
    QQuickItem *item = f.item(name);
    if (!item)
        throw std::runtime_error(("no item " + name).toStdString());
    if (item->activeFocusOnTab())
        item->forceActiveFocus(Qt::TabFocusReason);
    f.settle();
    f.click(name);
}

QString web(const char *path)
{
    return AppConfig::webBaseUrl() + QString::fromLatin1(path);
}

struct HomeScope {
    explicit HomeScope(const QString &home)
        : previous(qgetenv("HOME"))
    {
        qputenv("HOME", QFile::encodeName(home));
    }
    ~HomeScope() { qputenv("HOME", previous); }
    QByteArray previous;
};

} // namespace

class TestSettingsScreen : public QObject {
    Q_OBJECT
    // Where "Start at login" writes its autostart entry.
    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path())); }

    void accountCardAndLinks()
    {
        ScreenFixture f;
        openSettings(f);
        QCOMPARE(f.text(QStringLiteral("settingsPlan")), QStringLiteral("FREE"));
        QCOMPARE(f.text(QStringLiteral("settingsDevices")), QStringLiteral("1 device allowed"));
        QVERIFY(f.shown(QStringLiteral("settingsUpgrade")));
        QVERIFY(!f.shown(QStringLiteral("settingsPlanActive")));
        QCOMPARE(f.text(QStringLiteral("settingsProtocolValue")), QStringLiteral("WireGuard"));
        QCOMPARE(f.text(QStringLiteral("settingsVersionValue")), QStringLiteral("1.0.0"));
        QVERIFY(f.shown(QStringLiteral("settingsLogout")));

        for (const char *name : {"settingsUpgrade", "settingsFaq", "settingsReport", "settingsPrivacy", "settingsTerms"})
            press(f, QString::fromLatin1(name));
        QCOMPARE(f.h.urls->opened, (QList<QUrl>{QUrl(web("/buy")), QUrl(web("/faq")),
                                                QUrl(QStringLiteral("mailto:") + AppConfig::supportEmail()),
                                                QUrl(web("/privacy")), QUrl(web("/terms"))}));
        // By keyboard: Enter on "AI Chat" opens the chat.
        focus(f, QStringLiteral("settingsChat"));
        f.key(Qt::Key_Return);
        QCOMPARE(f.h.get<Router>().paths(), (QStringList{"/", "/settings", "/chat"}));
    }

    void premiumAccount()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) { signIn(h, 5, QStringLiteral("Premium")); });
        QTRY_VERIFY(f.h.get<AuthStateNotifier>().isAuthenticated());
        openSettings(f);
        QCOMPARE(f.text(QStringLiteral("settingsPlan")), QStringLiteral("PREMIUM"));
        QCOMPARE(f.text(QStringLiteral("settingsDevices")), QStringLiteral("3 devices allowed"));
        QVERIFY(f.shown(QStringLiteral("settingsPlanActive")));
        QVERIFY(!f.shown(QStringLiteral("settingsUpgrade")));
    }

    void themeAndSwitchesGoThroughTheSettings()
    {
        ScreenFixture f;
        openSettings(f);
        auto &settings = f.h.get<SettingsNotifier>();
        QCOMPARE(f.prop(QStringLiteral("themeDark"), "selected").toBool(), true);

        press(f, QStringLiteral("themeLight"));
        QCOMPARE(settings.themeModeName(), QStringLiteral("light"));
        QCOMPARE(f.theme()->property("mode").toString(), QStringLiteral("light"));
        QVERIFY(f.prop(QStringLiteral("themeLight"), "selected").toBool());
        // Arrow keys move the choice; Space and Enter choose.
        f.key(Qt::Key_Right);
        QCOMPARE(settings.themeModeName(), QStringLiteral("dark"));
        f.key(Qt::Key_Right);
        QCOMPARE(settings.themeModeName(), QStringLiteral("system"));
        focus(f, QStringLiteral("themeLight"));
        f.key(Qt::Key_Space);
        QCOMPARE(settings.themeModeName(), QStringLiteral("light"));

        QVERIFY(!settings.killSwitch());
        press(f, QStringLiteral("settingsKillSwitch"));
        QVERIFY(settings.killSwitch());
        QVERIFY(f.item(QStringLiteral("settingsKillSwitch"))->property("on").toBool());
        f.key(Qt::Key_Space);
        QVERIFY(!settings.killSwitch());
        focus(f, QStringLiteral("settingsAutoConnect"));
        f.key(Qt::Key_Return);
        QVERIFY(settings.autoConnect());
        QCOMPARE(f.h.get<PreferenceStore>().getBool(QStringLiteral("auto_connect")), std::optional<bool>(true));

        // "Allow local network": off at first, by press and by keyboard, kept in the store.
        QVERIFY(!settings.allowLocalNetwork());
        QVERIFY(!f.prop(QStringLiteral("settingsAllowLocalNetwork"), "on").toBool());
        press(f, QStringLiteral("settingsAllowLocalNetwork"));
        QVERIFY(settings.allowLocalNetwork());
        QVERIFY(f.prop(QStringLiteral("settingsAllowLocalNetwork"), "on").toBool());
        f.key(Qt::Key_Space);
        QVERIFY(!settings.allowLocalNetwork());
        f.key(Qt::Key_Return);
        QVERIFY(settings.allowLocalNetwork());
        QCOMPARE(f.h.get<PreferenceStore>().getBool(QStringLiteral("allow_local_network")), std::optional<bool>(true));
        // "Start at login": off at first; on writes the autostart entry, off removes it.
        const QString entry = m_config.filePath(QStringLiteral("autostart/com.seluvpn.vpn.desktop"));
        QVERIFY(!settings.startAtLogin());
        press(f, QStringLiteral("settingsStartAtLogin"));
        QVERIFY(settings.startAtLogin());
        QVERIFY(f.prop(QStringLiteral("settingsStartAtLogin"), "on").toBool());
        QVERIFY(QFile::exists(entry));
        f.key(Qt::Key_Space);
        QVERIFY(!settings.startAtLogin());
        QVERIFY(!QFile::exists(entry));
        f.key(Qt::Key_Return);
        QVERIFY(QFile::exists(entry));
        QVERIFY(QFile::remove(entry));
    }

    // Screen readers hear each switch row as a check box with its name and
    // its setting, from the first moment and after every change.
    void switchRowsAreCheckBoxesForScreenReaders()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) { h.get<SettingsNotifier>().setKillSwitch(true); });
        openSettings(f);
        auto &settings = f.h.get<SettingsNotifier>();
        const QList<std::pair<QString, QString>> rows{{"settingsAutoConnect", "Auto-connect"},
                                                      {"settingsKillSwitch", "Kill Switch"},
                                                      {"settingsAllowLocalNetwork", "Allow local network"}};
        for (const auto &[name, title] : rows) {
            QAccessibleInterface *row = QAccessible::queryAccessibleInterface(f.item(name));
            QVERIFY(row);
            QCOMPARE(row->role(), QAccessible::CheckBox);
            QCOMPARE(row->text(QAccessible::Name), title);
            QVERIFY(row->state().checkable);
            QCOMPARE(row->state().checked, name == QLatin1String("settingsKillSwitch"));
        }
        QAccessibleInterface *local = QAccessible::queryAccessibleInterface(f.item(QStringLiteral("settingsAllowLocalNetwork")));
        QVERIFY(local->actionInterface());
        local->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QTRY_VERIFY(settings.allowLocalNetwork());
        QTRY_VERIFY(local->state().checked);
        QCOMPARE(local->role(), QAccessible::CheckBox);
    }

    void dnsDialog()
    {
        ScreenFixture f;
        openSettings(f);
        auto &settings = f.h.get<SettingsNotifier>();
        const QString input = QStringLiteral("dnsFieldInput");

        // Enter opens it, pre-filled with the setting.
        focus(f, QStringLiteral("settingsDns"));
        f.key(Qt::Key_Return);
        QTRY_VERIFY(f.opened(QStringLiteral("dnsDialog")));
        QCOMPARE(f.text(QStringLiteral("dnsDialogTitle")), QStringLiteral("DNS Servers"));
        QCOMPARE(f.text(input), QStringLiteral("8.8.8.8,1.1.1.1"));
        QVERIFY(f.item(input)->hasActiveFocus());

        press(f, QStringLiteral("dnsPresetQuad9"));
        QCOMPARE(f.text(input), QStringLiteral("9.9.9.9, 149.112.112.112"));
        press(f, QStringLiteral("dnsSave"));
        QTRY_VERIFY(!f.opened(QStringLiteral("dnsDialog")));
        QCOMPARE(settings.dnsServers(), QStringLiteral("9.9.9.9, 149.112.112.112"));
        QCOMPARE(f.text(QStringLiteral("settingsDnsSubtitle")), QStringLiteral("9.9.9.9, 149.112.112.112"));

        // Cancel and Esc change nothing.
        press(f, QStringLiteral("settingsDns"));
        QTRY_VERIFY(f.opened(QStringLiteral("dnsDialog")));
        press(f, QStringLiteral("dnsPresetGoogle"));
        press(f, QStringLiteral("dnsCancel"));
        QTRY_VERIFY(!f.opened(QStringLiteral("dnsDialog")));
        press(f, QStringLiteral("settingsDns"));
        QTRY_VERIFY(f.opened(QStringLiteral("dnsDialog")));
        QCOMPARE(f.text(input), QStringLiteral("9.9.9.9, 149.112.112.112"));
        press(f, QStringLiteral("dnsPresetCloudflare"));
        f.key(Qt::Key_Escape);
        QTRY_VERIFY(!f.opened(QStringLiteral("dnsDialog")));
        QCOMPARE(settings.dnsServers(), QStringLiteral("9.9.9.9, 149.112.112.112"));
        QCOMPARE(f.h.get<Router>().paths(), (QStringList{"/", "/settings"}));

        // A pasted list, one address per line, becomes one line with commas.
        press(f, QStringLiteral("settingsDns"));
        QTRY_VERIFY(f.opened(QStringLiteral("dnsDialog")));
        QGuiApplication::clipboard()->setText(QStringLiteral("1.1.1.1\n8.8.8.8\n"));
        f.key(Qt::Key_A, Qt::ControlModifier);
        f.key(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f.text(input), QStringLiteral("1.1.1.1,8.8.8.8"));
        f.key(Qt::Key_Return); // Enter in the field saves
        QTRY_VERIFY(!f.opened(QStringLiteral("dnsDialog")));
        QCOMPARE(settings.dnsServers(), QStringLiteral("1.1.1.1,8.8.8.8"));

        // An emptied field is saved empty.
        press(f, QStringLiteral("settingsDns"));
        QTRY_VERIFY(f.opened(QStringLiteral("dnsDialog")));
        f.key(Qt::Key_A, Qt::ControlModifier);
        f.key(Qt::Key_Delete);
        QCOMPARE(f.text(input), QString());
        press(f, QStringLiteral("dnsSave"));
        QTRY_VERIFY(!f.opened(QStringLiteral("dnsDialog")));
        QCOMPARE(settings.dnsServers(), QString());
        QCOMPARE(f.h.get<PreferenceStore>().getString(QStringLiteral("dns_servers")), std::optional<QString>(QString()));
    }

    void exportConfig()
    {
        QTemporaryDir home;
        HomeScope scope(home.path());
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) { h.scriptFreeConnect(); });
        openSettings(f);

        press(f, QStringLiteral("settingsExport"));
        QTRY_COMPARE(f.snack(), SettingsController::kNoConfig);
        QVERIFY(!f.opened(QStringLiteral("exportDialog")));

        await(f.h.get<ConnectionNotifier>().connectAsync(Server::fromJson(serverJson(7))));
        press(f, QStringLiteral("settingsExport"));
        QTRY_COMPARE(f.snack(), SettingsController::kExportFailed + home.filePath(QStringLiteral("Desktop"))
                                   + QStringLiteral(": No such file or directory"));
        QVERIFY(!f.opened(QStringLiteral("exportDialog")));

        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Desktop")));
        press(f, QStringLiteral("settingsExport"));
        QTRY_VERIFY(f.opened(QStringLiteral("exportDialog")));
        const QString path = home.filePath(QStringLiteral("Desktop/seluvpn.conf"));
        QCOMPARE(f.text(QStringLiteral("exportDialogTitle")), QStringLiteral("Config Exported"));
        QCOMPARE(f.text(QStringLiteral("exportPath")), path);
        QVERIFY(QFileInfo::exists(path));
        QGuiApplication::clipboard()->clear();
        press(f, QStringLiteral("exportCopy"));
        QTRY_VERIFY(!f.opened(QStringLiteral("exportDialog")));
        QCOMPARE(QGuiApplication::clipboard()->text(), wgConfig());
        QTRY_COMPARE(f.snack(), QStringLiteral("Config copied to clipboard"));

        // "OK" (by keyboard: it has the focus) just closes.
        press(f, QStringLiteral("settingsExport"));
        QTRY_VERIFY(f.opened(QStringLiteral("exportDialog")));
        f.key(Qt::Key_Return);
        QTRY_VERIFY(!f.opened(QStringLiteral("exportDialog")));
    }

    void logoutWhileConnected()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) { h.scriptFreeConnect(); });
        await(f.h.get<ConnectionNotifier>().connectAsync(Server::fromJson(serverJson(7))));
        signIn(f.h, 5, QStringLiteral("premium"));
        f.h.get<AuthStateNotifier>().invalidate();
        QTRY_VERIFY(f.h.get<AuthStateNotifier>().isAuthenticated());
        openSettings(f);

        press(f, QStringLiteral("settingsLogout"));
        QTRY_VERIFY(f.opened(QStringLiteral("logoutDialog")));
        QCOMPARE(f.text(QStringLiteral("logoutDialogTitle")), QStringLiteral("Logout?"));
        QCOMPARE(f.text(QStringLiteral("logoutDialogText")), QStringLiteral("Are you sure you want to logout?"));
        f.key(Qt::Key_Escape); // answers no
        QTRY_VERIFY(!f.opened(QStringLiteral("logoutDialog")));
        QVERIFY(f.h.get<AuthStateNotifier>().isAuthenticated());
        QCOMPARE(f.h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::connected);

        press(f, QStringLiteral("settingsLogout"));
        QTRY_VERIFY(f.opened(QStringLiteral("logoutDialog")));
        press(f, QStringLiteral("logoutDialogConfirm"));
        f.settleOn(QStringLiteral("homeScreen"));
        QCOMPARE(f.h.get<Router>().paths(), QStringList{"/"});
        QCOMPARE(f.h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::disconnected);
        QVERIFY(!f.h.get<AuthStateNotifier>().isAuthenticated());
        QVERIFY(f.h.host.methods().contains(QStringLiteral("stopTunnel")));
    }

    void failedLogoutStaysWithAMessage()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) { signIn(h, 5, QStringLiteral("free")); });
        QTRY_VERIFY(f.h.get<AuthStateNotifier>().isAuthenticated());
        openSettings(f);
        f.h.secrets->setFailing(true);
        press(f, QStringLiteral("settingsLogout"));
        QTRY_VERIFY(f.opened(QStringLiteral("logoutDialog")));
        press(f, QStringLiteral("logoutDialogConfirm"));
        QTRY_COMPARE(f.snack(), SettingsController::kLogoutFailed);
        QCOMPARE(f.h.get<Router>().paths(), (QStringList{"/", "/settings"}));
        QVERIFY(f.h.get<AuthStateNotifier>().isAuthenticated());
        QVERIFY(!f.prop(QStringLiteral("settingsLogout"), "busy").toBool());
    }

    void keyboardOrderAndEsc()
    {
        ScreenFixture f;
        openSettings(f);
        // Tab walks the controls top to bottom, the hidden page behind never.
        QStringList order;
        for (int i = 0; i < 40; ++i) {
            f.key(Qt::Key_Tab);
            QQuickItem *focused = f.window->activeFocusItem();
            order << (focused ? focused->objectName() : QString());
        }
        const QStringList expected{"backButton",       "settingsUpgrade", "themeLight",     "themeDark",
                                   "themeSystem",      "settingsStartAtLogin", "settingsAutoConnect", "settingsKillSwitch", "settingsAllowLocalNetwork", "settingsDns",
                                   "settingsExport",   "settingsAdPreferences", "settingsChat", "settingsFaq", "settingsReport",
                                   "settingsPrivacy",  "settingsTerms",   "settingsLogout"};
        QCOMPARE(order.mid(order.indexOf(QStringLiteral("backButton")), expected.size()), expected);
        // The focused control is scrolled into view.
        focus(f, QStringLiteral("settingsLogout"));
        QQuickItem *logout = f.item(QStringLiteral("settingsLogout"));
        const QPointF at = logout->mapToScene(QPointF(0, logout->height()));
        QVERIFY(at.y() <= f.window->height());
        f.key(Qt::Key_Escape);
        QTRY_COMPARE(f.h.get<Router>().paths(), QStringList{"/"});
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
