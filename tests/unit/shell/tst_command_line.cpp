/*
 * Checks the terminal commands from both ends. For the terminal's side, run() calls the
 * command-line entry point with captured output, while ScriptedCopy plays the running app on a
 * second thread, taking requests from a real instance socket and replying from a table keyed by
 * verb. For the app's side, the last test hands requests straight to answerCommand with a
 * ShellHarness container and no socket. Between them they fix the exit status, the printed text,
 * when the app gets started and what a reply may contain.
 */
#include "shell_harness.h"

#include <core/platform/instance_socket.h>
#include <core/providers/connection_notifier.h>
#include <core/providers/server_catalogue.h>
#include <main/command_line.h>

#include <QJsonDocument>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>

using namespace selu;
using namespace selu::test;

namespace {

// A running copy with scripted answers, on a thread of its own (the command
// line blocks while it waits).
class ScriptedCopy {
public:
    // Only the thread starts here. Claiming the socket waits for start(), so a test can fill in
    // the answers first, or let the command line itself trigger the start.
    explicit ScriptedCopy(const InstancePlace &place)
        : m_place(place)
    {
        m_thread.start();
    }
    ~ScriptedCopy()
    {
        // The socket lives in m_thread, so it is deleted there, and the blocking call makes sure
        // this is done before the event loop is told to quit. The pointer is still null if start()
        // was never called.
        if (m_socket)
            QMetaObject::invokeMethod(m_socket, [this] { delete m_socket; }, Qt::BlockingQueuedConnection);
        // quit() only asks the event loop to end; wait() is needed because destroying a QThread
        // that still runs aborts the program.
        m_thread.quit();
        m_thread.wait();
    }
    bool start()
    {
        m_socket = new InstanceSocket(m_place);
        // A QObject can only be pushed to another thread from the one it lives in, so the move
        // happens here, before claim() is run over there.
        m_socket->moveToThread(&m_thread);
        m_socket->setHandler([this](QJsonObject request) { return answer(std::move(request), this); });
        InstanceSocket::Role role = InstanceSocket::Role::Alone;
        // Blocks until claim() has run, so role is set when it is read and the captured reference
        // stays valid. Calling start() from m_thread itself would deadlock.
        QMetaObject::invokeMethod(m_socket, [&] { role = m_socket->claim(); }, Qt::BlockingQueuedConnection);
        return role == InstanceSocket::Role::First;
    }
    QList<QJsonObject> requests()
    {
        // The socket's thread may be appending at this moment, so callers get a copy made under
        // the lock.
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    QHash<QString, QJsonObject> answers; // by verb; set before start()

private:
    // Static, with its data passed as parameters, because a coroutine keeps its parameters in its
    // own frame but not the captures of a lambda. The lock may be held to the end since nothing is
    // awaited in between. A verb without an entry gets an empty object.
    static QCoro::Task<QJsonObject> answer(QJsonObject request, ScriptedCopy *copy)
    {
        QMutexLocker lock(&copy->m_mutex);
        copy->m_requests << request;
        co_return copy->answers.value(request.value(QStringLiteral("verb")).toString());
    }

    InstancePlace m_place;
    QThread m_thread;
    InstanceSocket *m_socket = nullptr;
    QMutex m_mutex;
    QList<QJsonObject> m_requests;
};

struct Run {
    // Empty means that the arguments were no command and the app should carry on as usual, which
    // differs from 0, a command that succeeded.
    std::optional<int> status;
    QString out;
    QString err;
    int starts = 0;
};

// Puts the program name in front, as in argv, so tests list only the real arguments. Unless a test
// passes its own startApp, starting the app fails; each attempt is counted in starts.
Run run(const QStringList &arguments, const QString &socketPath, const std::function<bool()> &startApp = [] { return false; })
{
    Run r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.status = app::runCommandLine(QStringList{QStringLiteral("seluvpn")} + arguments, socketPath,
                                   [&] { ++r.starts; return startApp(); }, out, err);
    return r;
}

// Shaped like a server in a reply to the terminal, not like the backend's JSON from serverJson():
// country instead of country_code, and a load instead of peer counts.
const QJsonObject kNairobi{{"id", 7}, {"name", "srv-7"}, {"city", "Nairobi"}, {"country", "KE"}, {"load", 10},
                           {"premiumOnly", false}, {"available", true}};

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void leavesEverythingElseToTheApp()
    {
        for (const QStringList &args : {QStringList{}, QStringList{"seluvpn://activate?token=SELU-X"},
                                        QStringList{"--screenshot", "status.png"}, QStringList{"--json"}}) {
            // No copy listens at this path, so the outcome rests on the arguments alone.
            const Run r = run(args, QStringLiteral("/nonexistent/seluvpn.sock"));
            QVERIFY2(!r.status, qPrintable(args.join(' ')));
            QVERIFY(r.out.isEmpty() && r.err.isEmpty());
            QCOMPARE(r.starts, 0);
        }
    }

    void usageMistakesExitWithTwo_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("extra argument") << QStringList{"status", "now"} << 2;
        QTest::newRow("two servers") << QStringList{"connect", "KE", "UG"} << 2;
        QTest::newRow("unknown option") << QStringList{"servers", "--all"} << 2;
        QTest::newRow("help") << QStringList{"--help"} << 0;
        QTest::newRow("a command's help") << QStringList{"connect", "-h"} << 0;
    }
    void usageMistakesExitWithTwo()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        const Run r = run(args, QStringLiteral("/nonexistent/seluvpn.sock"));
        QCOMPARE(r.status, std::optional<int>(status));
        // Requested help belongs on standard output and a mistake's usage text on the error
        // stream; the status tells which one to look at.
        QVERIFY((status == 0 ? r.out : r.err).contains(QStringLiteral("Usage: seluvpn")));
        QCOMPARE(r.starts, 0);
    }

    void printsWhatTheRunningCopyAnswers()
    {
        QTemporaryDir dir;
        // The copy and run() both take the socket path from place. The folder is declared before
        // the copy, so it is removed only after the socket is gone.
        const InstancePlace place{dir.path(), {}};
        ScriptedCopy copy(place);
        // 3723 seconds are 3600 + 120 + 3, which the plain output below must show as 1:02:03.
        copy.answers.insert(QStringLiteral("status"),
                            QJsonObject{{"ok", true}, {"state", "connected"}, {"server", kNairobi}, {"connectedSeconds", 3723}});
        copy.answers.insert(QStringLiteral("connect"), QJsonObject{{"ok", false}, {"error", "This server is for premium users."}});
        copy.answers.insert(QStringLiteral("servers"), QJsonObject{{"ok", true}, {"servers", QJsonArray{kNairobi}}});
        QVERIFY(copy.start());

        Run r = run({"status"}, place.socketPath());
        QCOMPARE(r.status, std::optional<int>(0));
        QCOMPARE(r.out, QStringLiteral("Connected to Nairobi, KE (srv-7) for 1:02:03\n"));

        r = run({"status", "--json"}, place.socketPath());
        QCOMPARE(r.status, std::optional<int>(0));
        // Parsed rather than compared as text, so key order and spacing do not matter.
        const QJsonObject json = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(json.value("server").toObject().value("city").toString(), QStringLiteral("Nairobi"));
        QCOMPARE(json.value("connectedSeconds").toInt(), 3723);

        r = run({"servers"}, place.socketPath());
        QCOMPARE(r.status, std::optional<int>(0));
        QVERIFY2(r.out.startsWith(QStringLiteral("srv-7")) && r.out.contains(QStringLiteral("Nairobi")), qPrintable(r.out));

        // A refusal: status 1 and its reason in one line.
        r = run({"connect", "Nairobi"}, place.socketPath());
        QCOMPARE(r.status, std::optional<int>(1));
        QCOMPARE(r.err, QStringLiteral("seluvpn: This server is for premium users.\n"));
        // run() has returned with the reply, so the last recorded request is the connect one. The
        // server's name travels as typed; matching it is left to the running copy.
        const QJsonObject asked = copy.requests().last();
        QCOMPARE(asked.value("command").toString(), QStringLiteral("cli"));
        QCOMPARE(asked.value("verb").toString(), QStringLiteral("connect"));
        QCOMPARE(asked.value("server").toString(), QStringLiteral("Nairobi"));
        QCOMPARE(r.starts, 0);
    }

    void startsTheAppInTheTrayWhenNoneRuns()
    {
        QTemporaryDir dir;
        const InstancePlace place{dir.path(), {}};
        ScriptedCopy copy(place);
        copy.answers.insert(QStringLiteral("status"), QJsonObject{{"ok", true}, {"state", "disconnected"}});
        // Nothing listens when run() begins. The callback brings the copy up, and the same command
        // must then go on to get its answer from it.
        Run r = run({"status"}, place.socketPath(), [&] { return copy.start(); });
        QCOMPARE(r.starts, 1);
        QCOMPARE(r.status, std::optional<int>(0));
        QCOMPARE(r.out, QStringLiteral("Disconnected\n"));

        QTemporaryDir empty;
        // The default callback reports failure, so the command gives up with status 1 after a
        // single attempt.
        r = run({"status"}, empty.filePath(QStringLiteral("seluvpn.sock")));
        QCOMPARE(r.starts, 1);
        QCOMPARE(r.status, std::optional<int>(1));
        QCOMPARE(r.err, QStringLiteral("seluvpn: Selu VPN does not run and could not be started\n"));
    }

    // The running copy's side, with the real controllers: what the screens do.
    void theRunningCopyUsesTheControllers()
    {
        ShellHarness h;
        h.scriptFreeServer(serverJson(7));
        h.scriptFreeConnect();
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/free/servers"),
                         FixtureResponse::json(200, QJsonObject{{"data", QJsonArray{serverJson(7),
                                                                                    serverJson(3, "Kampala", "UG")}}}));
        // Waits for the whole command to finish, so the checks after each call see its final
        // state.
        const auto ask = [&h](const QString &verb, const QString &server = {}) {
            return await(app::answerCommand(QJsonObject{{"command", "cli"}, {"verb", verb}, {"server", server}},
                                            *h.container));
        };
        QJsonObject answer = ask(QStringLiteral("status"));
        QCOMPARE(answer.value("state").toString(), QStringLiteral("disconnected"));
        // With no connection the key is left out, not sent as null or as an empty object.
        QVERIFY(!answer.contains("server"));

        answer = ask(QStringLiteral("servers"));
        QCOMPARE(answer.value("servers").toArray().size(), 2);
        QCOMPARE(answer.value("servers").toArray().at(1).toObject().value("city").toString(), QStringLiteral("Kampala"));

        answer = ask(QStringLiteral("connect"), QStringLiteral("atlantis"));
        QCOMPARE(answer.value("ok").toBool(), false);
        QVERIFY(answer.value("error").toString().contains(QStringLiteral("no server matches")));

        // By country code, as the Servers screen's search: selected and connected.
        answer = ask(QStringLiteral("connect"), QStringLiteral("ug"));
        QVERIFY2(answer.value("ok").toBool(), qPrintable(answer.value("error").toString()));
        QCOMPARE(answer.value("state").toString(), QStringLiteral("connected"));
        QCOMPARE(answer.value("server").toObject().value("city").toString(), QStringLiteral("Kampala"));
        // The reply could be right while the app's own state is not, so the catalogue and the
        // notifier are asked as well; id 3 is Kampala in the scripted list.
        QCOMPARE(h.get<ServerCatalogue>().selectedServer().get()->id, 3);
        QCOMPARE(h.get<ConnectionNotifier>().connectionState(), ConnectionNotifier::VpnConnectionState::connected);
        // Nothing secret in what goes back to the terminal.
        const QByteArray text = QJsonDocument(answer).toJson();
        // Both strings are in the scripted connect reply, so they would show up here if the
        // backend's data were passed on whole.
        QVERIFY(!text.contains("PrivateKey") && !text.contains("sess-1"));

        answer = ask(QStringLiteral("disconnect"));
        QCOMPARE(answer.value("state").toString(), QStringLiteral("disconnected"));
        QCOMPARE(h.get<ConnectionNotifier>().connectionState(), ConnectionNotifier::VpnConnectionState::disconnected);
    }
};

QTEST_MAIN(TestCommandLine)
#include "tst_command_line.moc"
