// The tunnel channel's answers and the manager's flow, against a fake back end.
#include "fake_backend.h"

#include <fixtures/await.h>
#include <runtime/message_link.h>
#include <tunnel_channel.h>
#include <tunnel_config.h>
#include <tunnel_manager.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

using namespace selu::host;
using namespace selu::runtime;
using selu::test::FakeBackend;
using Outcome = FakeBackend::Outcome;
// Outcome and Leftovers sit in the data tables as QVariants, so both are declared as metatypes
// here at file scope, before any addColumn or QFETCH names them.
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(selu::host::Leftovers)

namespace {

const QString kConfig = QStringLiteral("[Interface]\n"
                                       "PrivateKey = cHQuwnP4CR8aWHozdDEvjoZ5MU0lGYncoBAcviA5ETW=\n"
                                       "Address = 10.66.0.2/32\n"
                                       "MTU = 1280\n"
                                       "\n"
                                       "[Peer]\n"
                                       "PublicKey = cHVibGljLWtleS1wdWJsaWMta2V5LXB1YmxpYy1rZXk=\n"
                                       "Endpoint = 203.0.113.7:51820\n");

// What one call through the channel came back with.
struct Answer {
    // Set only after invoke() has delivered a value; any thrown error leaves it false.
    bool ok = false;
    // No handler knows the method. This is kept apart from an error answer: code and message stay
    // empty then.
    bool missing = false;
    QVariant value;
    // The code, message and details are filled only from a PlatformError, so on success they keep
    // their null defaults.
    QString code;
    QString message;
    QVariant details;
};

// Permission bits of a file, with the file type masked off by 07777. If stat() fails, the zeroed
// struct gives 0, which matches neither 0600 nor 0700, so a missing file fails the comparison.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

// Each test drives a real TunnelManager from the app's end: m_app sends a method call over m_link,
// the TunnelHost handler passes it to the manager, and the manager works through a FakeBackend.
// The tests set the fake's outcomes and flags before a call and read its run counters afterwards,
// so they can tell work that was refused early from work that was tried and failed. A few tests
// call the manager directly where they must act before an answer has come.
class TestTunnelChannel : public QObject {
    Q_OBJECT

private:
    // Holds everything the manager writes. Unless auto-removal is turned off, the directory is
    // deleted with this object, so it goes last in cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    // Not owned: it points into the back end that m_manager holds. It dangles once the manager is
    // reset and must be set again whenever a new manager is made.
    FakeBackend *m_backend = nullptr;
    // Owns the back end and outlives m_host, which is built on a reference to it.
    std::unique_ptr<TunnelManager> m_manager;
    // Joins both ends of the channel; m_app is given its bare pointer and the host registers on
    // it, so it is reset after both.
    std::unique_ptr<MessageLink> m_link;
    std::unique_ptr<TunnelHost> m_host;
    std::unique_ptr<MethodChannel> m_app;

    // Turns one channel call into an Answer, so that tests compare plain fields and need no try
    // blocks. Only the two channel errors are caught; any other exception ends the test.
    Answer call(const QString &method, const QVariant &arguments = {})
    {
        Answer a;
        try {
            // The value is stored before ok is set, so an invoke() that throws can never leave ok
            // true.
            a.value = selu::test::await(m_app->invoke(method, arguments));
            a.ok = true;
        } catch (const PlatformError &e) {
            a.code = e.code();
            a.message = e.message();
            a.details = e.details();
        } catch (const MissingHandlerError &) {
            a.missing = true;
        }
        return a;
    }

    // Sends only the config key, which makes it a start without the kill switch.
    Answer start(const QString &config = kConfig)
    {
        return call(QStringLiteral("startTunnel"), QVariantMap{{QStringLiteral("config"), config}});
    }

    // Checks the one error shape the tunnel calls use: a fixed code, a readable message, null
    // details. A failed QVERIFY in here returns from this helper only, so the calling test runs
    // on, though it is already marked as failed.
    void verifyTunnelError(const Answer &a, const QString &message)
    {
        QVERIFY(!a.ok);
        QCOMPARE(a.code, QStringLiteral("TUNNEL_ERROR"));
        QCOMPARE(a.message, message);
        QVERIFY(a.details.isNull());
    }

    // A failed call has no value and so gives an empty map; the comparisons with -1 would then
    // fail too.
    QVariantMap stats() { return call(QStringLiteral("getStats")).value.toMap(); }

private Q_SLOTS:
    // Runs before every test and every data row, so counters start fresh and no tunnel carries
    // over.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // QTemporaryDir reports failure only through isValid(); without this check the paths below
        // would be built on nothing.
        QVERIFY(m_dir->isValid());
        // A shared base like /tmp: the manager makes its own private directory inside.
        const QString base = m_dir->filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkdir(base));
        // Others may read and enter the base, so a 0700 directory found inside it must be the
        // manager's own doing and not inherited from a private parent.
        QVERIFY(QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadOther | QFileDevice::ExeOther));
        auto backend = std::make_unique<FakeBackend>(base);
        // Taken before the move below, which empties the unique_ptr.
        m_backend = backend.get();
        m_manager = std::make_unique<TunnelManager>(std::move(backend));
        m_link = std::make_unique<MessageLink>();
        m_host = std::make_unique<TunnelHost>(*m_manager);
        // The handler has to be on the link before the first call, or that call would end as a
        // missing handler.
        m_host->setupTunnelChannel(*m_link);
        // Both ends meet by name, so the app side uses the same constant as the host.
        m_app = std::make_unique<MethodChannel>(QString::fromLatin1(kTunnelChannelName), m_link.get());
    }

    // Takes things down from the app side inwards, the reverse of init(), so nothing outlives what
    // it points to. leftoversOfAnEarlierRun() also calls it in mid-test; the second run is
    // harmless since resetting an empty pointer does nothing.
    void cleanup()
    {
        m_app.reset();
        m_host.reset();
        m_link.reset();
        m_manager.reset();
        m_dir.reset();
    }

    // Only a map with a string under "config" counts. The list and the plain string carry the full
    // valid text and are refused all the same, because it does not sit under that key.
    void startRefusesArgumentsWithoutConfigText_data()
    {
        QTest::addColumn<QVariant>("arguments");
        QTest::newRow("null") << QVariant();
        QTest::newRow("list") << QVariant(QVariantList{kConfig});
        QTest::newRow("plain string") << QVariant(kConfig);
        QTest::newRow("config is a number") << QVariant(QVariantMap{{QStringLiteral("config"), qint64(5)}});
        QTest::newRow("config is null") << QVariant(QVariantMap{{QStringLiteral("config"), QVariant()}});
        // A near miss in the key's name: "conf" holds good text but must not be taken for
        // "config".
        QTest::newRow("no config key") << QVariant(QVariantMap{{QStringLiteral("conf"), kConfig}});
    }
    void startRefusesArgumentsWithoutConfigText()
    {
        QFETCH(QVariant, arguments);
        const Answer a = call(QStringLiteral("startTunnel"), arguments);
        QVERIFY(!a.ok);
        QCOMPARE(a.code, QStringLiteral("INVALID_ARGS"));
        QCOMPARE(a.message, QStringLiteral("Config is required"));
        QVERIFY(a.details.isNull());
        // The refusal comes before the manager does anything: no script has run and no file with a
        // key in it was written.
        QCOMPARE(m_backend->setupRuns.load(), 0);
        QVERIFY(!m_manager->configPath());
    }

    void connectedLifecycle()
    {
        // Received bytes, sent bytes and the time of the last handshake, in that order. The three
        // differ, so counters swapped on their way to the map would show.
        m_backend->transfer = TransferReading{345, 890, 1'800'000'123};
        // Extra keys are ignored.
        const Answer started =
            call(QStringLiteral("startTunnel"),
                 QVariantMap{{QStringLiteral("config"), kConfig}, {QStringLiteral("extra"), true}});
        QVERIFY(started.ok);
        QCOMPARE(started.value, QVariant(true));
        QCOMPARE(call(QStringLiteral("getStatus")).value, QVariant(true));
        const QVariantMap counters = stats();
        // Exactly these three keys reach the app; a further counter must be added here on purpose.
        QCOMPARE(counters.size(), 3);
        QCOMPARE(counters.value(QStringLiteral("rx_bytes")), QVariant(qint64(345)));
        QCOMPARE(counters.value(QStringLiteral("tx_bytes")), QVariant(qint64(890)));
        QCOMPARE(counters.value(QStringLiteral("last_handshake")), QVariant(qint64(1'800'000'123)));

        // A second start is refused at once, without a script.
        verifyTunnelError(start(), QStringLiteral("VPN tunnel is already connected"));
        // Still the one run from the first start: the second start was turned away without
        // reaching the back end.
        QCOMPARE(m_backend->setupRuns.load(), 1);

        // Read before the stop, because the stop clears configPath() and the file could not be
        // looked up afterwards.
        const QString wgFile = m_manager->configPath().value();
        QVERIFY(QFileInfo::exists(wgFile));
        const Answer stopped = call(QStringLiteral("stopTunnel"));
        QVERIFY(stopped.ok);
        QCOMPARE(stopped.value, QVariant(true));
        QCOMPARE(m_backend->teardownRuns.load(), 1);
        QVERIFY(!QFileInfo::exists(wgFile));
        QVERIFY(!m_manager->configPath());

        // Once stopped, the manager answers the status from its own state. The count of process
        // checks is noted here and must not grow with the next getStatus.
        const int checks = m_backend->aliveChecks.load();
        QCOMPARE(call(QStringLiteral("getStatus")).value, QVariant(false));
        QCOMPARE(m_backend->aliveChecks.load(), checks);
        // With no tunnel all three counters are -1, which the app can tell from a real count of 0.
        // The last reading of 345 and 890 must not linger.
        QCOMPARE(stats(), (QVariantMap{{QStringLiteral("rx_bytes"), qint64(-1)}, {QStringLiteral("tx_bytes"), qint64(-1)},
                                    {QStringLiteral("last_handshake"), qint64(-1)}}));
    }

    // The wg file holds the private key, so both the file and its directory must be closed to
    // other users, even below a base that others can read.
    void wgFileIsPrivateAndFormatted()
    {
        QVERIFY(start().ok);
        const QString path = m_manager->configPath().value();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("seluvpn.conf"));
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(modeOf(QFileInfo(path).path()), mode_t(0700));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file has the formatted text, not what the app sent: formatConfig drops the Address
        // and MTU lines of kConfig, for instance.
        QCOMPARE(QString::fromUtf8(f.readAll()), formatConfig(kConfig));
        // Defaults for what the configuration leaves out.
        const QStringList lines = m_backend->lastSetupScript().split(QLatin1Char('\n'));
        QCOMPARE(lines.at(1), path);
        QCOMPARE(lines.at(3), QStringLiteral("<none>"));  // no DNS step
        QCOMPARE(lines.at(4), QStringLiteral("0.0.0.0/0")); // AllowedIPs
    }

    // fileWritten splits the failures in two. Those found in the configuration itself end before a
    // file or a script exists; those of the script leave the file behind and count one setup run.
    void startFailures_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("fileWritten");
        // Cuts everything from "[Peer]" on, so the two required keys PublicKey and Endpoint are
        // missing while the interface part stays good.
        QString noPeer = kConfig.left(kConfig.indexOf(QLatin1String("[Peer]")));
        QString lowerCase = kConfig;
        // Keys are matched by exact case, so "publickey" leaves the required PublicKey missing
        // although its value is there.
        lowerCase.replace(QLatin1String("PublicKey"), QLatin1String("publickey"));
        QString dashed = kConfig;
        // A value with a leading dash could be taken as an option by the command it is handed to,
        // so it is refused as an address.
        dashed.replace(QLatin1String("10.66.0.2/32"), QLatin1String("-alias"));
        // The back end is set to succeed in the first three rows. The error can therefore only
        // come from the check of the configuration.
        QTest::newRow("interface only") << noPeer << Outcome::succeed << "Invalid VPN configuration" << false;
        QTest::newRow("key in other case") << lowerCase << Outcome::succeed << "Invalid VPN configuration" << false;
        QTest::newRow("value read as option") << dashed << Outcome::succeed << "Invalid VPN configuration" << false;
        QTest::newRow("script failed") << kConfig << Outcome::fail << "Failed to establish VPN connection" << true;
        QTest::newRow("prompt cancelled") << kConfig << Outcome::cancel << "Password prompt was cancelled" << true;
        // A system error passes its own text on to the app, where a failed script gets a fixed
        // sentence instead.
        QTest::newRow("system error") << kConfig << Outcome::systemError << "Permission denied" << true;
    }
    void startFailures()
    {
        QFETCH(QString, config);
        QFETCH(Outcome, outcome);
        QFETCH(QString, message);
        QFETCH(bool, fileWritten);
        // Set before the start, because the fake must know the outcome when the setup reaches it.
        m_backend->setupOutcome = outcome;
        verifyTunnelError(start(config), message);
        QVERIFY(!m_manager->isConnected());
        QCOMPARE(m_backend->setupRuns.load(), fileWritten ? 1 : 0);
        // A failed start leaves its file for the next start to replace.
        QCOMPARE(m_manager->configPath().has_value(), fileWritten);
        // Looks at the disk as well as at the manager's own view above, so a path that is
        // remembered without a file, or a file without a path, does not pass.
        QCOMPARE(QFileInfo::exists(m_backend->privateDirectory(false) + QStringLiteral("/seluvpn.conf")), fileWritten);
    }

    void unwritableDirectoryIsASystemError()
    {
        // The private directory's path is taken by a plain file.
        QFile blocker(m_backend->privateDirectory(false));
        // Opening for writing creates the empty file. A directory cannot be made at a path that a
        // file already holds, so the start fails before any script.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const Answer a = start();
        QCOMPARE(a.code, QStringLiteral("TUNNEL_ERROR"));
        // The rest of the message may vary with the system, so only the path is required, which
        // tells the user what is in the way.
        QVERIFY(a.message.contains(blocker.fileName()));
        QCOMPARE(m_backend->setupRuns.load(), 0);
    }

    // With nothing connected, prepared or left over, a stop succeeds without a script. Its unknown
    // argument is ignored.
    void stopWhenNotConnectedRunsNothing()
    {
        const Answer a = call(QStringLiteral("stopTunnel"), QVariantMap{{QStringLiteral("ignored"), 1}});
        QCOMPARE(a.value, QVariant(true));
        QCOMPARE(m_backend->teardownRuns.load(), 0);
    }

    // The app always gets true and a disconnected status. The column tells whether the teardown
    // script ran at all: one that ran and failed counts as done, while a cancelled prompt or a
    // missing runner means that nothing was undone.
    void stopNeverFails_data()
    {
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<bool>("fileRemoved");
        QTest::newRow("teardown ran") << Outcome::succeed << true;
        QTest::newRow("teardown script failed") << Outcome::fail << true;
        QTest::newRow("prompt cancelled") << Outcome::cancel << false;
        QTest::newRow("runner missing") << Outcome::systemError << false;
    }
    void stopNeverFails()
    {
        QFETCH(Outcome, outcome);
        QFETCH(bool, fileRemoved);
        // A real reading is available, so the -1 after the stop must come from the disconnected
        // state and not from a back end without counters.
        m_backend->transfer = TransferReading{1, 2};
        QVERIFY(start().ok);
        const QString path = m_manager->configPath().value();
        m_backend->teardownOutcome = outcome;
        QCOMPARE(call(QStringLiteral("stopTunnel")).value, QVariant(true));
        QCOMPARE(call(QStringLiteral("getStatus")).value, QVariant(false));
        QCOMPARE(stats().value(QStringLiteral("rx_bytes")), QVariant(qint64(-1)));
        // The file stays as long as the teardown has not run, so the later attempt still has it.
        QCOMPARE(QFileInfo::exists(path), !fileRemoved);
        QCOMPARE(m_manager->configPath().has_value(), !fileRemoved);
        // A teardown that never ran leaves the tunnel's changes; the next stop tries again.
        QCOMPARE(m_manager->hasLeftovers(), !fileRemoved);
        m_backend->teardownOutcome = Outcome::succeed;
        QCOMPARE(call(QStringLiteral("stopTunnel")).value, QVariant(true));
        // Where the first teardown ran, the second stop finds nothing and the count stays at 1.
        // Otherwise the attempt that never got through counts as well: 1 + 1 = 2.
        QCOMPARE(m_backend->teardownRuns.load(), fileRemoved ? 1 : 2);
        QVERIFY(!m_manager->hasLeftovers());
    }

    // A tunnel process that dies is noticed by the next getStatus, which answers false and has the
    // manager clean up without a call from the app.
    void deadProcessIsTakenDown()
    {
        QVERIFY(start().ok);
        m_backend->alive = false;
        m_backend->leftovers = Leftovers::stale;
        QCOMPARE(call(QStringLiteral("getStatus")).value, QVariant(false));
        QVERIFY(!m_manager->isConnected());
        // The teardown runs on its own: routes and DNS go back, not only the flag.
        QTRY_COMPARE(m_backend->teardownRuns.load(), 1);
        // The counter may rise before the manager has finished its own part, so the leftovers are
        // checked only once the background work is over.
        QVERIFY(m_manager->waitForBackgroundWork(5000));
        QVERIFY(!m_manager->hasLeftovers());
        QCOMPARE(stats().value(QStringLiteral("rx_bytes")), QVariant(qint64(-1)));
        // A stop from the app afterwards has nothing left to do.
        QCOMPARE(call(QStringLiteral("stopTunnel")).value, QVariant(true));
        // The automatic teardown already did the work, so the app's stop must not run a second
        // one.
        QCOMPARE(m_backend->teardownRuns.load(), 1);
        m_backend->alive = true;
        QVERIFY(start().ok);
        // One setup for the start at the top and one for this restart: a dead tunnel does not
        // stand in the way of a new one.
        QCOMPARE(m_backend->setupRuns.load(), 2);
    }

    // The kill switch through the channel: the allowed services reach the
    // back end as address literals only; a tunnel that dies keeps the block
    // (and the app's clean-up stop runs nothing more); a release lifts it.
    void killSwitchBlockOutlivesADeadTunnel()
    {
        // Four kinds of entry: an address literal, a name that resolves, a name under the reserved
        // "invalid" domain that does not, and an address with shell text in it. The last must
        // never reach a firewall script as it stands.
        const QVariantMap arguments{{"config", kConfig},
                                    {"killSwitch", true},
                                    {"killSwitchAllow", QStringList{"127.0.0.1:8080", "localhost:443",
                                                                    "no-such-host.invalid:443", "1.2.3.4;drop:80"}}};
        QVERIFY(call(QStringLiteral("startTunnel"), arguments).ok);
        const KillSwitchSettings asked = m_backend->lastKillSwitch();
        QVERIFY(asked.enabled);
        QVERIFY2(asked.allowedServices.contains("127.0.0.1:8080") && asked.allowedServices.contains("127.0.0.1:443"),
                 qPrintable(asked.allowedServices.join(' ')));
        for (const QString &service : asked.allowedServices)
            QVERIFY2(isAllowedServiceLiteral(service), qPrintable(service));
        // Blocking means that traffic is cut off with no tunnel up, so a connected tunnel with the
        // switch on still answers false.
        QCOMPARE(call(QStringLiteral("getKillSwitchBlocking")).value, QVariant(false)); // connected

        m_backend->alive = false;
        QCOMPARE(call(QStringLiteral("getStatus")).value, QVariant(false));
        // The fake counts teardowns that keep the block apart from full ones. A dead tunnel must
        // raise this counter and leave teardownRuns at 0, or traffic would flow outside the
        // tunnel.
        QTRY_COMPARE(m_backend->keepingTeardownRuns.load(), 1);
        QVERIFY(m_manager->waitForBackgroundWork(5000));
        QCOMPARE(m_backend->teardownRuns.load(), 0);
        QCOMPARE(call(QStringLiteral("getKillSwitchBlocking")).value, QVariant(true));
        // The tunnel is already down and its block stays, so this stop answers true and neither
        // teardown counter moves.
        QCOMPARE(call(QStringLiteral("stopTunnel"), QVariantMap{{"keepKillSwitch", true}}).value, QVariant(true));
        QCOMPARE(m_backend->keepingTeardownRuns.load(), 1);
        QCOMPARE(m_backend->teardownRuns.load(), 0);

        // Only the explicit release lifts the block here; the status then turns to false.
        QCOMPARE(call(QStringLiteral("releaseKillSwitch")).value, QVariant(true));
        QCOMPARE(m_backend->releaseRuns.load(), 1);
        QCOMPARE(call(QStringLiteral("getKillSwitchBlocking")).value, QVariant(false));
    }

    // "setFirewall" takes effect at once: while connected the back end changes
    // the running tunnel's firewall and a tunnel that dies afterwards keeps the
    // block; while not connected only the switch turned off does anything.
    void firewallChangesApplyAtOnce()
    {
        // Started without the kill switch, so anything the back end learns about one below must
        // come from setFirewall.
        QVERIFY(start().ok);
        const QVariantMap on{{"killSwitch", true}, {"allowLocalNetwork", true}, {"killSwitchAllow", QStringList{"localhost:443"}}};
        QCOMPARE(call(QStringLiteral("setFirewall"), on).value, QVariant(true));
        // The running tunnel's firewall is changed once, with no new setup or teardown.
        QCOMPARE(m_backend->firewallRuns.load(), 1);
        const KillSwitchSettings asked = m_backend->lastKillSwitch();
        QVERIFY(asked.enabled && asked.allowLocalNetwork);
        QCOMPARE(asked.allowedServices, QStringList{"127.0.0.1:443"});

        m_backend->alive = false;
        QCOMPARE(call(QStringLiteral("getStatus")).value, QVariant(false));
        QTRY_COMPARE(m_backend->keepingTeardownRuns.load(), 1); // turned on while connected: the block stays
        QVERIFY(m_manager->waitForBackgroundWork(5000));
        // The block is set by hand so that the release below has something to lift.
        m_backend->block = true;

        QCOMPARE(call(QStringLiteral("setFirewall"), QVariantMap{{"killSwitch", true}}).value, QVariant(true));
        // The count is still the 1 from the connected change. Turning the switch on without a
        // tunnel neither changes a firewall nor releases the block already there.
        QCOMPARE(m_backend->firewallRuns.load(), 1); // no tunnel: nothing to change
        QCOMPARE(m_backend->releaseRuns.load(), 0);
        QCOMPARE(call(QStringLiteral("setFirewall"), QVariantMap{{"killSwitch", false}}).value, QVariant(true));
        // Turning it off is different: without a tunnel it becomes one release, so a block cannot
        // outlast the switch that asked for it.
        QCOMPARE(m_backend->releaseRuns.load(), 1);
        QVERIFY(!m_backend->block.load());
    }

    // A start without the switch never asks for the block, and a user's stop lifts one.
    void plainStopLiftsTheBlock()
    {
        QVERIFY(start().ok);
        // The back end is told outright that the switch is off.
        QVERIFY(!m_backend->lastKillSwitch().enabled);
        m_backend->block = true; // as a block of an earlier run would be
        QCOMPARE(call(QStringLiteral("stopTunnel")).value, QVariant(true));
        // The stop without keepKillSwitch uses the full teardown, and that is what clears the
        // block set by hand.
        QCOMPARE(m_backend->teardownRuns.load(), 1);
        QVERIFY(!m_backend->block.load());
    }

    // A program that was killed while connected, started again: the manager
    // finds what it left and either adopts the running tunnel (the app brings
    // back the same session) or takes it down.
    void leftoversOfAnEarlierRun_data()
    {
        // found is what the new back end reports, stillAlive whether the process runs, and then
        // what the app does next. The two counts belong to the second back end alone, so an
        // adopted tunnel has 0 setups although the first program ran one.
        QTest::addColumn<Leftovers>("found");
        QTest::addColumn<bool>("stillAlive");
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("setups");
        QTest::addColumn<int>("teardowns");
        QTest::newRow("live, same session: adopted") << Leftovers::live << true << "same" << 0 << 0;
        QTest::newRow("live, same session, kill switch turned on since: adopted, firewall changed")
            << Leftovers::live << true << "same, kill switch" << 0 << 0;
        QTest::newRow("live, another configuration: set up anew") << Leftovers::live << true << "other" << 1 << 0;
        // Found live but dead by the time of the start: the finding alone is not trusted, and the
        // tunnel is set up anew.
        QTest::newRow("live but gone by the start: set up anew") << Leftovers::live << false << "same" << 1 << 0;
        QTest::newRow("live, app ends it: taken down") << Leftovers::live << true << "stop" << 0 << 1;
        QTest::newRow("stale, app ends it: taken down") << Leftovers::stale << false << "stop" << 0 << 1;
        QTest::newRow("stale, same session: set up anew") << Leftovers::stale << false << "same" << 1 << 0;
        QTest::newRow("nothing, stop: nothing runs") << Leftovers::none << false << "stop" << 0 << 0;
    }
    void leftoversOfAnEarlierRun()
    {
        QFETCH(Leftovers, found);
        QFETCH(bool, stillAlive);
        QFETCH(QString, then);
        QFETCH(int, setups);
        QFETCH(int, teardowns);
        // This start belongs to the first program; its files are what the second one will find.
        QVERIFY(start().ok);
        // The earlier program ends without a stop, leaving its files.
        const QString base = m_dir->filePath(QStringLiteral("shared"));
        // The path is kept because cleanup() destroys m_dir, while the directory itself has to
        // survive.
        const QString root = m_dir->path();
        // Without this, cleanup() would delete the directory together with the files that play the
        // leftovers.
        m_dir->setAutoRemove(false);
        cleanup();
        auto backend = std::make_unique<FakeBackend>(base);
        // Both flags are set before the manager takes the back end, so checkForLeftovers() sees
        // them.
        backend->leftovers = found;
        backend->alive = stillAlive;
        m_backend = backend.get();
        m_manager = std::make_unique<TunnelManager>(std::move(backend));
        m_link = std::make_unique<MessageLink>();
        m_host = std::make_unique<TunnelHost>(*m_manager);
        m_host->setupTunnelChannel(*m_link);
        m_app = std::make_unique<MethodChannel>(QString::fromLatin1(kTunnelChannelName), m_link.get());
        // Comes before the first call, so that the start or stop below already knows what was
        // found.
        m_manager->checkForLeftovers();

        if (then == QLatin1String("stop")) {
            QCOMPARE(call(QStringLiteral("stopTunnel")).value, QVariant(true));
            QVERIFY(!m_manager->isConnected());
        } else {
            // The other session differs only in its Address. formatConfig drops that line, so both
            // would give the same wg text and still must not be taken for the same session.
            QString config = kConfig;
            if (then == QLatin1String("other"))
                config.replace(QLatin1String("10.66.0.2/32"), QLatin1String("10.66.0.3/32"));
            // True only for the row "same, kill switch"; "same" and "other" start with the switch
            // off, as the first program did.
            const bool killSwitch = then.endsWith(QLatin1String("kill switch"));
            QVERIFY(call(QStringLiteral("startTunnel"), QVariantMap{{"config", config}, {"killSwitch", killSwitch}}).ok);
            // An adopted tunnel's firewall changes only when the settings did.
            QCOMPARE(m_backend->firewallRuns.load(), killSwitch ? 1 : 0);
            QVERIFY(m_manager->isConnected());
            // With a dead process getStatus would answer false and begin a teardown, which would
            // upset the counts below.
            if (stillAlive)
                QCOMPARE(call(QStringLiteral("getStatus")).value, QVariant(true));
        }
        QCOMPARE(m_backend->setupRuns.load(), setups);
        QCOMPARE(m_backend->teardownRuns.load(), teardowns);
        QVERIFY(!m_manager->hasLeftovers());
        // Does by hand what the switched-off auto-removal no longer does; cleanup() has no m_dir
        // left at this point.
        QDir(root).removeRecursively();
    }

    // Quit (or a stop) while a start is under way: it waits for the start and
    // takes down what the start brought up.
    void stopDuringStartRunsAfterIt_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::newRow("stop") << false;
        QTest::newRow("quit") << true;
    }
    void stopDuringStartRunsAfterIt()
    {
        QFETCH(bool, quit);
        // Keeps the setup waiting inside the back end until release(), which opens a window for
        // the stop. It must be set before the start.
        m_backend->holdSetup = true;
        // The outer optional says whether the start has answered, the inner one holds its failure.
        // An answered success is therefore a set outer value around an empty inner one.
        std::optional<std::optional<TunnelFailure>> started;
        // Goes to the manager directly: call() would wait for the start's answer, which cannot
        // come while the setup is held.
        m_manager->startTunnel(kConfig, [&started](const std::optional<TunnelFailure> &f) { started = f; });
        // Makes sure the setup is really under way; otherwise the stop could overtake it and the
        // test would check another case.
        QTRY_VERIFY(m_backend->setupWaiting());
        bool stopped = false;
        // Quitting takes no callback, so only the stop row can check an answer. Either call must
        // return while the setup is still held, since release() comes after it.
        if (quit)
            m_host->applicationWillTerminate();
        else
            m_manager->stopTunnel([&stopped](const std::optional<TunnelFailure> &f) { stopped = !f; });
        QVERIFY(!stopped); // not answered before the start is over
        m_backend->release();
        QVERIFY(m_manager->waitForBackgroundWork(5000));
        QTRY_VERIFY(started.has_value());
        // The start is not cancelled by the waiting stop. It answers success first and is taken
        // down afterwards.
        QVERIFY(!*started);
        QTRY_VERIFY(quit || stopped);
        QCOMPARE(m_backend->teardownRuns.load(), 1);
        QVERIFY(!m_manager->isConnected());
    }

    // Status and counters may take a while in the back end, so both are fetched without holding up
    // the caller. The callback must not have run when the call returns; QTRY_VERIFY then turns the
    // event loop until it has.
    void statusIsAskedOffTheMainThread()
    {
        QVERIFY(start().ok);
        std::optional<bool> answer;
        m_manager->getStatus([&answer](bool up) { answer = up; });
        // Asked in the background and answered through the event loop, never inside the call.
        QVERIFY(!answer.has_value());
        QTRY_VERIFY(answer.has_value());
        QVERIFY(*answer);
        std::optional<TransferReading> reading;
        // A flag of its own, because an empty reading is also a possible answer and could not be
        // told from no answer yet.
        bool read = false;
        m_backend->transfer = TransferReading{7, 8};
        m_manager->currentTransfer([&](const std::optional<TransferReading> &t) {
            reading = t;
            read = true;
        });
        QVERIFY(!read);
        QTRY_VERIFY(read);
        QCOMPARE(reading, std::optional(TransferReading{7, 8}));
    }

    void statsWithoutReadingAreMinusOne()
    {
        QVERIFY(start().ok);
        // Connected, yet the back end has no counters: the app gets the same three -1 values as
        // without a tunnel.
        m_backend->transfer.reset();
        QCOMPARE(stats(), (QVariantMap{{QStringLiteral("rx_bytes"), qint64(-1)}, {QStringLiteral("tx_bytes"), qint64(-1)},
                                    {QStringLiteral("last_handshake"), qint64(-1)}}));
    }

    void unknownMethodIsNotImplemented()
    {
        QVERIFY(call(QStringLiteral("restartTunnel")).missing);
        // Method names are matched by exact case, so "starttunnel" is as unknown as
        // "restartTunnel".
        QVERIFY(call(QStringLiteral("starttunnel")).missing);
    }

    // Pins when a callback runs: inside the call if the answer is known at once, otherwise later
    // on the caller's thread. Callers must be ready for both.
    void completionsRunInsideTheCallOrOnTheMainThread()
    {
        bool ran = false;
        m_manager->stopTunnel([&ran](const std::optional<TunnelFailure> &f) { ran = !f; });
        QVERIFY(ran); // not connected: decided before any background work

        QThread *completedOn = nullptr;
        m_manager->startTunnel(kConfig, [&completedOn](const std::optional<TunnelFailure> &) {
            completedOn = QThread::currentThread();
        });
        // Still null right after the call, so a start that needs the back end never answers before
        // it returns.
        QVERIFY(!completedOn);
        QTRY_VERIFY(completedOn);
        QCOMPARE(completedOn, QThread::currentThread());

        std::optional<TunnelError> error;
        // The tunnel is up by now, so this start is refused inside the call and error can be
        // compared without turning the event loop. Reading f->error() relies on that refusal.
        m_manager->startTunnel(kConfig, [&error](const std::optional<TunnelFailure> &f) { error = f->error(); });
        QCOMPARE(error, std::optional(TunnelError::alreadyConnected));
    }

    // A connect prepared ahead of its configuration: the start continues on
    // what was prepared; every other ending takes it down exactly once.
    void preparedConnectEndings_data()
    {
        // In every row setupsOnPrepared and drops add up to 1: what was prepared is either used by
        // one setup or dropped once, never both and never neither.
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("message"); // of the start, empty when it succeeds or none is made
        QTest::addColumn<int>("setupsOnPrepared");
        QTest::addColumn<int>("drops");
        QTest::newRow("configuration came") << "start" << "" << 1 << 0;
        // A setup that fails has still used up the preparation, so no drop follows it.
        QTest::newRow("setup failed on it") << "start-fails" << "Failed to establish VPN connection" << 1 << 0;
        QTest::newRow("configuration refused") << "start-invalid" << "Invalid VPN configuration" << 0 << 1;
        QTest::newRow("request failed") << "cancel" << "" << 0 << 1;
        QTest::newRow("user disconnected") << "stop" << "" << 0 << 1;
        QTest::newRow("app quit") << "quit" << "" << 0 << 1;
    }
    void preparedConnectEndings()
    {
        QFETCH(QString, ending);
        QFETCH(QString, message);
        QFETCH(int, setupsOnPrepared);
        QFETCH(int, drops);
        QCOMPARE(call(QStringLiteral("prepareTunnel")).value, QVariant(true));
        QVERIFY(m_backend->prepared.load());
        if (ending.startsWith(QLatin1String("start"))) {
            // The fake fails only for "start-fails". In "start-invalid" it would succeed, so that
            // error comes from the configuration, which is cut before [Peer].
            m_backend->setupOutcome = ending == QLatin1String("start-fails") ? Outcome::fail : Outcome::succeed;
            const Answer a = start(ending == QLatin1String("start-invalid") ? kConfig.left(kConfig.indexOf(QLatin1String("[Peer]")))
                                                                           : kConfig);
            if (message.isEmpty())
                QVERIFY(a.ok);
            else
                verifyTunnelError(a, message);
        } else if (ending == QLatin1String("cancel")) {
            QCOMPARE(call(QStringLiteral("cancelPreparedTunnel")).value, QVariant(true));
        } else if (ending == QLatin1String("stop")) {
            // Nothing is connected, but unlike a stop with nothing prepared this one has something
            // to drop.
            QCOMPARE(call(QStringLiteral("stopTunnel")).value, QVariant(true));
        } else {
            m_host->applicationWillTerminate();
        }
        // Quitting gives no answer to wait for, so the counters are read only after the background
        // work has ended.
        QVERIFY(m_manager->waitForBackgroundWork(5000));
        QCOMPARE(m_backend->setupsOnPrepared.load(), setupsOnPrepared);
        QCOMPARE(m_backend->preparedDrops.load(), drops);
        QVERIFY(!m_backend->prepared.load());
        // Dropping a preparation goes its own way and does not count as a teardown, as no tunnel
        // was up.
        QCOMPARE(m_backend->teardownRuns.load(), 0);
        // Nothing is left for a later cancel or stop to take down again.
        QCOMPARE(call(QStringLiteral("cancelPreparedTunnel")).value, QVariant(true));
        QCOMPARE(m_backend->preparedDrops.load(), drops);
    }

    // A dismissed password prompt holds for the whole connect. prepareTunnel reports it, the start
    // that follows repeats the error without asking, and that uses it up, so the next start asks
    // afresh.
    void preparationsPromptDismissedEndsTheConnect()
    {
        m_backend->prepareOutcome = Outcome::cancel;
        const Answer prepared = call(QStringLiteral("prepareTunnel"));
        verifyTunnelError(prepared, QStringLiteral("Password prompt was cancelled"));
        // The start that follows is not asked again; the next connect is.
        verifyTunnelError(start(), QStringLiteral("Password prompt was cancelled"));
        // The refused start took its error from the remembered dismissal and never reached the
        // back end.
        QCOMPARE(m_backend->setupRuns.load(), 0);
        QVERIFY(start().ok);
        QCOMPARE(m_backend->setupRuns.load(), 1);
    }

    // Two cases in which nothing ends up prepared: a tunnel is already up, or the preparation
    // itself failed.
    void nothingIsPreparedAroundARunningTunnel_data()
    {
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("connected") << Outcome::succeed;
        QTest::newRow("preparation failed: the start sets up afresh") << Outcome::fail;
    }
    void nothingIsPreparedAroundARunningTunnel()
    {
        QFETCH(Outcome, outcome);
        m_backend->prepareOutcome = outcome;
        if (outcome == Outcome::succeed)
            QVERIFY(start().ok);
        // Answers true in both rows. An ordinary failure to prepare is no error for the app,
        // unlike a dismissed prompt, because the start can still do the whole setup.
        QCOMPARE(call(QStringLiteral("prepareTunnel")).value, QVariant(true));
        // Connected: the back end is not even asked (0). Failed: it was asked once (1) and left
        // nothing behind.
        QCOMPARE(m_backend->prepareRuns.load(), outcome == Outcome::succeed ? 0 : 1);
        QVERIFY(!m_backend->prepared.load());
        if (outcome != Outcome::succeed) {
            QVERIFY(start().ok);
            // The start took the full setup and did not build on the failed preparation.
            QCOMPARE(m_backend->setupsOnPrepared.load(), 0);
            QCOMPARE(m_backend->setupRuns.load(), 1);
        }
    }

    void quitStopsAConnectedTunnel()
    {
        // Quitting with no tunnel runs no teardown; the same call after a start runs exactly one.
        m_host->applicationWillTerminate();
        QVERIFY(m_manager->waitForBackgroundWork(5000));
        QCOMPARE(m_backend->teardownRuns.load(), 0);
        QVERIFY(start().ok);
        m_host->applicationWillTerminate();
        QVERIFY(m_manager->waitForBackgroundWork(5000));
        QCOMPARE(m_backend->teardownRuns.load(), 1);
        QVERIFY(!m_manager->isConnected());
    }
};

// The background answers need an event loop but no display, so the main function creates a
// QCoreApplication. The .moc include below is needed because the Q_OBJECT class is defined in this
// .cpp.
QTEST_GUILESS_MAIN(TestTunnelChannel)
#include "tst_tunnel_channel.moc"
