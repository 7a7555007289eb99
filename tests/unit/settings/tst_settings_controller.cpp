// The settings screen's logic on real parts: the configuration export (file
// modes, umasks, a file already there, missing folders), "Copy Config",
// the account card's texts and the sign-out.

#include <unit/activation/account_fixtures.h>

#include <core/providers/auth_state_notifier.h>
#include <core/providers/connection_notifier.h>
#include <core/router/router.h>
#include <features/settings/config_export.h>
#include <features/settings/settings_controller.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <dirent.h>
#include <sys/stat.h>

using namespace selu;
using namespace selu::test;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets the process umask for one scope.
struct UmaskScope {
    explicit UmaskScope(mode_t mask)
        : previous(::umask(mask))
    {
    }
    ~UmaskScope() { ::umask(previous); }
    mode_t previous;
};

// Sets HOME for one scope (unset when `home` is null).
struct HomeScope {
    explicit HomeScope(const QByteArray &home)
        : previous(qgetenv("HOME"))
    {
        if (home.isNull())
            qunsetenv("HOME");
        else
            qputenv("HOME", home);
    }
    ~HomeScope() { qputenv("HOME", previous); }
    QByteArray previous;
};

} // namespace

class TestSettingsController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The exported file is the owner's alone, whatever the umask and whatever
    // was there before; nothing else is left in the folder.
    void exportedFileIsPrivate_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("existingMode"); // 0: no file there yet
        QTest::newRow("umask 022, new file") << 022 << 0;
        QTest::newRow("umask 000, new file") << 0 << 0;
        QTest::newRow("umask 077, new file") << 077 << 0;
        QTest::newRow("umask 022, a 0644 file there") << 022 << 0644;
        QTest::newRow("umask 000, a 0666 file there") << 0 << 0666;
    }
    void exportedFileIsPrivate()
    {
        QFETCH(int, mask);
        QFETCH(int, existingMode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("seluvpn.conf"));
        ino_t before = 0;
        if (existingMode) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old contents that are longer than the new ones, to show nothing of them is kept\n");
            old.close();
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(existingMode)), 0);
            struct stat st {};
            ::stat(QFile::encodeName(path).constData(), &st);
            before = st.st_ino;
        }
        {
            UmaskScope scope(mode_t(mask));
            QCOMPARE(writePrivateFile(path, "[Interface]\nPrivateKey = k\n"), std::nullopt);
        }
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(readAll(path), QByteArray("[Interface]\nPrivateKey = k\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("seluvpn.conf")});
        if (existingMode) {
            // Replaced by a new file, not rewritten in place through the old one's mode.
            struct stat st {};
            ::stat(QFile::encodeName(path).constData(), &st);
            QVERIFY(st.st_ino != before);
        }
    }

    // Watches the folder from another thread while large exports are
    // written: no entry in it may ever allow others (or the group) to read,
    // so a file that is filled first and restricted afterwards is caught.
    void neverReadableByOthersWhileWriting()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("seluvpn.conf"));
        const QByteArray folder = QFile::encodeName(dir.path());
        std::atomic<bool> stop{false};
        std::atomic<int> seen{0};
        std::atomic<int> exposed{0};
        std::thread watcher([&] {
            while (!stop.load()) {
                if (DIR *d = ::opendir(folder.constData())) {
                    while (dirent *e = ::readdir(d)) {
                        if (e->d_name[0] == '.' && (e->d_name[1] == '\0' || (e->d_name[1] == '.' && e->d_name[2] == '\0')))
                            continue;
                        struct stat st {};
                        if (::lstat((folder + '/' + e->d_name).constData(), &st) == 0) {
                            ++seen;
                            if (st.st_mode & 077)
                                ++exposed;
                        }
                    }
                    ::closedir(d);
                }
            }
        });
        UmaskScope scope(0);
        const QByteArray big(8 * 1024 * 1024, 'k');
        for (int i = 0; i < 6; ++i)
            QCOMPARE(writePrivateFile(path, big), std::nullopt);
        stop = true;
        watcher.join();
        QVERIFY(seen.load() > 0);
        QCOMPARE(exposed.load(), 0);
    }

    void failuresLeaveNothingBehind()
    {
        QTemporaryDir home;
        // No Desktop folder: nothing is created, the reason names the folder.
        const QString missing = home.filePath(QStringLiteral("Desktop/seluvpn.conf"));
        QCOMPARE(writePrivateFile(missing, "x"),
                 std::optional<QString>(home.filePath(QStringLiteral("Desktop")) + QStringLiteral(": No such file or directory")));
        QVERIFY(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

        // The name is taken by a folder: the rename fails and the temporary file goes.
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Desktop/seluvpn.conf")));
        const auto failure = writePrivateFile(missing, "x");
        QVERIFY(failure.has_value());
        QVERIFY2(failure->startsWith(missing + QStringLiteral(": ")), qPrintable(*failure));
        QCOMPARE(QDir(home.filePath(QStringLiteral("Desktop"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("seluvpn.conf")});
    }

    void exportFromTheScreen()
    {
        ShellHarness h;
        h.scriptFreeConnect();
        QTemporaryDir home;
        HomeScope homeScope(QFile::encodeName(home.path()));
        SettingsController c;
        c.attach(*h.container);
        QSignalSpy messages(&c, &SettingsController::message);
        QSignalSpy exported(&c, &SettingsController::exported);

        // Not connected yet: no configuration to export.
        c.exportConfig();
        QCOMPARE(messages.takeFirst().at(0).toString(), SettingsController::kNoConfig);
        QVERIFY(!c.copyExportedConfig());

        await(h.get<ConnectionNotifier>().connectAsync(Server::fromJson(serverJson(7))));
        QCOMPARE(h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::connected);

        // Connected, but the home folder has no Desktop: the reason, and no file.
        c.exportConfig();
        QCOMPARE(messages.takeFirst().at(0).toString(),
                 SettingsController::kExportFailed + home.filePath(QStringLiteral("Desktop"))
                     + QStringLiteral(": No such file or directory"));
        QVERIFY(exported.isEmpty());
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("Desktop"))));

        // With the folder: the configuration as the backend gave it, at the path the dialog shows.
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Desktop")));
        const QString path = home.filePath(QStringLiteral("Desktop/seluvpn.conf"));
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
        stale.close();
        c.exportConfig();
        QCOMPARE(exported.size(), 1);
        QCOMPARE(exported.takeFirst().at(0).toString(), path);
        QVERIFY(messages.isEmpty());
        QCOMPARE(readAll(path), wgConfig().toUtf8());
        QCOMPARE(modeOf(path), mode_t(0600));

        // "Copy Config" copies the text, not the path, once.
        QVERIFY(c.copyExportedConfig());
        QCOMPARE(QGuiApplication::clipboard()->text(), wgConfig());
        QVERIFY(!c.copyExportedConfig());

        // HOME not set at all.
        {
            HomeScope unset{QByteArray()};
            c.exportConfig();
            QCOMPARE(messages.takeFirst().at(0).toString(), SettingsController::kExportFailed + QStringLiteral("HOME is not set"));
        }
    }

    // After a failed connect the connection still holds the attempt's
    // configuration. Exported only when its session lives on: an account
    // peer's that was last connected; never a free session's, which the
    // failure ended (even when the text matches the last connection's).
    void exportAfterAFailedConnect_data()
    {
        QTest::addColumn<bool>("account");
        QTest::addColumn<bool>("connectedBefore");
        QTest::addColumn<bool>("exported");
        QTest::newRow("free, first attempt") << false << false << false;
        QTest::newRow("free, after a live session") << false << true << false;
        QTest::newRow("account peer, never connected") << true << false << false;
        QTest::newRow("account peer, the last connected") << true << true << true;
    }
    void exportAfterAFailedConnect()
    {
        QFETCH(bool, account);
        QFETCH(bool, connectedBefore);
        QFETCH(bool, exported);
        ShellHarness h;
        if (account) {
            signIn(h);
            h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/peers"),
                             peersAnswer({accountPeerJson(77, QStringLiteral("Studio"), 7, true)}));
            h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/peers/77/wireguard-config"),
                             FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"),
                                                                     QJsonObject{{QStringLiteral("config"), wgConfig()}}}}));
        } else {
            h.scriptFreeConnect();
        }
        await(h.get<AuthStateNotifier>().future());
        QCOMPARE(h.get<AuthStateNotifier>().isAuthenticated(), account);
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Desktop")));
        HomeScope homeScope(QFile::encodeName(home.path()));
        auto &connection = h.get<ConnectionNotifier>();
        const Server server = Server::fromJson(serverJson(7));
        if (connectedBefore) {
            await(connection.connectAsync(server));
            QCOMPARE(connection.connectionState(), VpnConnectionState::connected);
            await(connection.disconnectAsync());
        }
        h.host.scriptOnce(QStringLiteral("startTunnel"),
                          FakeTunnelHost::Answer::error(QStringLiteral("TUNNEL_ERROR"), QStringLiteral("wireguard-go died")));
        await(connection.connectAsync(server));
        QCOMPARE(connection.connectionState(), VpnConnectionState::disconnected);
        QCOMPARE(connection.currentConfig(), wgConfig());

        SettingsController c;
        c.attach(*h.container);
        QSignalSpy messages(&c, &SettingsController::message);
        QSignalSpy written(&c, &SettingsController::exported);
        c.exportConfig();
        const QString path = home.filePath(QStringLiteral("Desktop/seluvpn.conf"));
        if (exported) {
            QCOMPARE(written.size(), 1);
            QCOMPARE(readAll(path), wgConfig().toUtf8());
        } else {
            QCOMPARE(messages.size(), 1);
            QCOMPARE(messages.at(0).at(0).toString(), SettingsController::kNoConfig);
            QVERIFY(!QFileInfo::exists(path));
        }
    }

    void accountCardTexts()
    {
        QCOMPARE(SettingsController::devicesAllowed(1), QStringLiteral("1 device allowed"));
        QCOMPARE(SettingsController::devicesAllowed(2), QStringLiteral("2 devices allowed"));
        QCOMPARE(SettingsController::devicesAllowed(5), QStringLiteral("5 devices allowed"));
        {
            ShellHarness h;
            SettingsController c;
            c.attach(*h.container);
            QTRY_COMPARE(c.accountView(), QStringLiteral("value"));
            QCOMPARE(c.planLabel(), QStringLiteral("FREE"));
            QCOMPARE(c.devicesText(), QStringLiteral("1 device allowed"));
            QVERIFY(!c.premiumPlan());
        }
        {
            ShellHarness h;
            signIn(h, 5, QStringLiteral("Premium"));
            SettingsController c;
            c.attach(*h.container);
            QCOMPARE(c.accountView(), QStringLiteral("loading"));
            QTRY_VERIFY(h.get<AuthStateNotifier>().isAuthenticated());
            QCOMPARE(c.accountView(), QStringLiteral("value"));
            QCOMPARE(c.planLabel(), QStringLiteral("PREMIUM"));
            QCOMPARE(c.devicesText(), QStringLiteral("3 devices allowed"));
            QVERIFY(c.premiumPlan());
        }
        {
            // A sign-in that fails before any account was read: the card says so.
            ShellHarness h;
            await(h.secrets->write(QStringLiteral("api_token"), QStringLiteral("bearer-old")));
            h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/user"),
                             FixtureResponse::json(200, userAnswer(5, QStringLiteral("free")), 1500));
            h.backend.script(QStringLiteral("POST"), QStringLiteral("/api/activate"),
                             messageAnswer(403, QStringLiteral("Device limit reached")));
            SettingsController c;
            c.attach(*h.container);
            QVERIFY_THROWS_EXCEPTION(std::exception,
                                     await(h.get<AuthStateNotifier>().activateToken(QStringLiteral("SELU-AAAA-BBBB-CCCC"))));
            QCOMPARE(c.accountView(), QStringLiteral("error"));
            QCOMPARE(c.accountError(), QStringLiteral("Device limit reached"));
        }
    }

    void logoutDisconnectsFirstThenSignsOutThenGoesHome()
    {
        ShellHarness h;
        h.scriptFreeConnect();
        auto &connection = h.get<ConnectionNotifier>();
        await(connection.connectAsync(Server::fromJson(serverJson(7))));
        // Signed in while connected.
        signIn(h, 5, QStringLiteral("premium"));
        h.get<AuthStateNotifier>().invalidate();
        QTRY_VERIFY(h.get<AuthStateNotifier>().isAuthenticated());
        auto &router = h.get<Router>();
        router.go(QStringLiteral("/"));
        router.push(QStringLiteral("/settings"));

        SettingsController c;
        c.attach(*h.container);
        h.host.clearCalls();
        h.host.scriptOnce(QStringLiteral("stopTunnel"), FakeTunnelHost::Answer::hold());
        c.logout();
        QVERIFY(c.loggingOut());
        QTRY_COMPARE(h.host.heldCount(), 1);
        // Nothing is signed out before the tunnel is down.
        QVERIFY(h.secrets->contains(QStringLiteral("api_token")));
        QVERIFY(h.get<AuthStateNotifier>().isAuthenticated());
        h.host.release();
        QTRY_VERIFY(!c.loggingOut());
        QCOMPARE(connection.connectionState(), VpnConnectionState::disconnected);
        QVERIFY(!h.secrets->contains(QStringLiteral("api_token")));
        QVERIFY(!h.get<AuthStateNotifier>().isAuthenticated());
        QCOMPARE(router.paths(), QStringList{QStringLiteral("/")});
    }

    void failedLogoutKeepsTheScreen()
    {
        ShellHarness h;
        signIn(h, 5, QStringLiteral("free"));
        QTRY_VERIFY(h.get<AuthStateNotifier>().isAuthenticated());
        auto &router = h.get<Router>();
        router.go(QStringLiteral("/"));
        router.push(QStringLiteral("/settings"));
        SettingsController c;
        c.attach(*h.container);
        QSignalSpy messages(&c, &SettingsController::message);
        h.secrets->setFailing(true);
        await(c.signOut());
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().at(0).toString(), SettingsController::kLogoutFailed);
        QVERIFY(!c.loggingOut());
        QCOMPARE(router.paths(), (QStringList{"/", "/settings"}));
        QVERIFY(h.get<AuthStateNotifier>().isAuthenticated());
        // Tried again once the store works: signed out and home.
        h.secrets->setFailing(false);
        await(c.signOut());
        QCOMPARE(router.paths(), QStringList{QStringLiteral("/")});
        QVERIFY(!h.get<AuthStateNotifier>().isAuthenticated());
    }

    void screenClosedDuringSignOutStaysClosed()
    {
        ShellHarness h;
        h.scriptFreeConnect();
        await(h.get<ConnectionNotifier>().connectAsync(Server::fromJson(serverJson(7))));
        auto &router = h.get<Router>();
        router.go(QStringLiteral("/"));
        router.push(QStringLiteral("/settings"));
        router.push(QStringLiteral("/about"));
        h.host.scriptOnce(QStringLiteral("stopTunnel"), FakeTunnelHost::Answer::hold());
        auto *c = new SettingsController;
        c->attach(*h.container);
        c->logout();
        QTRY_COMPARE(h.host.heldCount(), 1);
        delete c;
        h.host.release();
        QTRY_COMPARE(h.get<ConnectionNotifier>().connectionState(), VpnConnectionState::disconnected);
        QTest::qWait(50);
        // No navigation on behalf of a screen that is gone.
        QCOMPARE(router.paths(), (QStringList{"/", "/settings", "/about"}));
    }
};

QTEST_MAIN(TestSettingsController)
#include "tst_settings_controller.moc"
