#include <core/platform/autostart_entry.h>
#include <core/platform/preference_store.h>
#include <core/providers/settings_notifier.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace selu;

class TestSettingsNotifier : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("preferences.json")); }

private Q_SLOTS:
    void cleanup() { QFile::remove(path()); }

    void freshInstallPublishesDefaults()
    {
        PreferenceStore store(path());
        SettingsNotifier notifier(store);
        const AppSettings &s = notifier.settings();
        QCOMPARE(s.autoConnect, false);
        QCOMPARE(s.killSwitch, false);
        QCOMPARE(s.allowLocalNetwork, false);
        QCOMPARE(s.dnsServers, QStringLiteral("8.8.8.8,1.1.1.1"));
        QVERIFY(!s.lastServerId);
        QCOMPARE(s.themeMode, ThemeMode::dark);
    }

    void storedValuesAreRead_data()
    {
        QTest::addColumn<QString>("storedTheme");
        QTest::addColumn<int>("expected");
        QTest::newRow("system") << QStringLiteral("system") << int(ThemeMode::system);
        QTest::newRow("light") << QStringLiteral("light") << int(ThemeMode::light);
        QTest::newRow("Dark, capital D") << QStringLiteral("Dark") << int(ThemeMode::dark);
        QTest::newRow("auto") << QStringLiteral("auto") << int(ThemeMode::dark);
    }
    void storedValuesAreRead()
    {
        QFETCH(QString, storedTheme);
        QFETCH(int, expected);
        {
            PreferenceStore store(path());
            store.setString(QStringLiteral("theme_mode"), storedTheme);
            store.setString(QStringLiteral("dns_servers"), QString()); // the server's own DNS
            store.setBool(QStringLiteral("kill_switch"), true);
            store.setBool(QStringLiteral("allow_local_network"), true);
            store.setInt(QStringLiteral("last_server_id"), 7);
        }
        PreferenceStore store(path());
        SettingsNotifier notifier(store);
        QCOMPARE(int(notifier.themeMode()), expected);
        QCOMPARE(notifier.dnsServers(), QString());
        QVERIFY(notifier.killSwitch());
        QVERIFY(notifier.allowLocalNetwork());
        QVERIFY(!notifier.autoConnect());
        QCOMPARE(notifier.settings().lastServerId, std::optional<qint64>(7));
    }

    void settersWriteThroughAndSignalOnlyTheirField()
    {
        {
            PreferenceStore store(path());
            SettingsNotifier notifier(store);
            QSignalSpy theme(&notifier, &SettingsNotifier::themeModeChanged);
            QSignalSpy all(&notifier, &SettingsNotifier::settingsChanged);
            QSignalSpy killSwitch(&notifier, &SettingsNotifier::killSwitchChanged);
            QSignalSpy localNetwork(&notifier, &SettingsNotifier::allowLocalNetworkChanged);
            notifier.setKillSwitch(true);
            notifier.setDnsServers(QStringLiteral(" 9.9.9.9 ,"));
            notifier.setLastServerId(12);
            notifier.setAutoConnect(true);
            QCOMPARE(theme.count(), 0);
            QCOMPARE(localNetwork.count(), 0);
            QCOMPARE(all.count(), 4);
            notifier.setAllowLocalNetwork(true);
            QCOMPARE(localNetwork.count(), 1);
            QCOMPARE(killSwitch.count(), 1);
            QVERIFY(notifier.settings().allowLocalNetwork);
            notifier.setThemeModeName(QStringLiteral("light"));
            QCOMPARE(theme.count(), 1);
            notifier.setKillSwitch(true); // unchanged: silent
            notifier.setAllowLocalNetwork(true);
            QCOMPARE(all.count(), 6);
        }
        PreferenceStore reread(path());
        QCOMPARE(reread.getBool(QStringLiteral("kill_switch")), std::optional<bool>(true));
        QCOMPARE(reread.getBool(QStringLiteral("auto_connect")), std::optional<bool>(true));
        QCOMPARE(reread.getBool(QStringLiteral("allow_local_network")), std::optional<bool>(true));
        QCOMPARE(reread.getString(QStringLiteral("dns_servers")), std::optional<QString>(QStringLiteral(" 9.9.9.9 ,")));
        QCOMPARE(reread.getInt(QStringLiteral("last_server_id")), std::optional<qint64>(12));
        QCOMPARE(reread.getString(QStringLiteral("theme_mode")), std::optional<QString>(QStringLiteral("light")));
    }

    // "Start at login" is the autostart entry itself: read from it, written
    // and removed through it, and left as it is when the write fails.
    void startAtLoginIsTheAutostartEntry()
    {
        PreferenceStore store(path());
        const QString file = m_dir.filePath(QStringLiteral("config/autostart/com.seluvpn.vpn.desktop"));
        AutostartEntry entry(file, QStringLiteral("/usr/bin/seluvpn"));
        {
            SettingsNotifier notifier(store, &entry);
            QSignalSpy changed(&notifier, &SettingsNotifier::startAtLoginChanged);
            QVERIFY(!notifier.startAtLogin());
            notifier.setStartAtLogin(true);
            QVERIFY(notifier.startAtLogin());
            QCOMPARE(changed.count(), 1);
            QVERIFY(QFile::exists(file));
        }
        {
            SettingsNotifier notifier(store, &entry);
            QVERIFY(notifier.startAtLogin());
            notifier.setStartAtLogin(false);
            QVERIFY(!notifier.startAtLogin());
            QVERIFY(!QFile::exists(file));
        }
        // Its folder cannot be made: the switch stays off and says why in the log.
        QFile blocker(m_dir.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AutostartEntry blocked(m_dir.filePath(QStringLiteral("blocked/autostart/com.seluvpn.vpn.desktop")),
                               QStringLiteral("/usr/bin/seluvpn"));
        SettingsNotifier notifier(store, &blocked);
        QSignalSpy changed(&notifier, &SettingsNotifier::startAtLoginChanged);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("start at login not changed")));
        notifier.setStartAtLogin(true);
        QVERIFY(!notifier.startAtLogin());
        QCOMPARE(changed.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSettingsNotifier)
#include "tst_settings_notifier.moc"
