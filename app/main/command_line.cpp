#include "command_line.h"

#include "core/platform/autostart_entry.h"
#include "core/platform/instance_socket.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/server_catalogue.h"
#include "core/providers/settings_notifier.h"
#include "core/providers/state_container.h"
#include "features/servers/server_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace selu::app {

namespace {

const QStringList kVerbs{QStringLiteral("status"), QStringLiteral("connect"), QStringLiteral("disconnect"),
                         QStringLiteral("servers")};
// How long a command may take: a connect may wait on the administrator's password.
constexpr int kConnectAnswerMs = 300'000;
constexpr int kAnswerMs = 60'000;
// How long a copy started for the command has to open its socket.
constexpr int kStartMs = 20'000;

const char kUsage[] =
    "Usage: seluvpn [LINK]\n"
    "       seluvpn status | connect [SERVER] | disconnect | servers  [--json]\n"
    "\n"
    "Without a command, starts Selu VPN (or shows the copy that runs), handing it\n"
    "a seluvpn:// LINK when one is given.\n"
    "\n"
    "Commands, carried out by the running copy (started in the tray when none runs):\n"
    "  status            the connection's state, server and time\n"
    "  connect [SERVER]  connect, or switch, to SERVER: a server's name, a city or a\n"
    "                    country as the Servers screen's search takes them; without\n"
    "                    SERVER, the server the home screen shows\n"
    "  disconnect        end the connection\n"
    "  servers           the servers with their city, country and load\n"
    "\n"
    "Options:\n"
    "  --json            answer as JSON\n"
    "  -h, --help        this text\n"
    "\n"
    "Exit status: 0 done, 1 refused (the reason on standard error), 2 usage.\n";

QJsonObject failure(const QString &error)
{
    return InstanceSocket::failure(error);
}

QJsonObject serverJson(const Server &server)
{
    return QJsonObject{{QStringLiteral("id"), server.id},
                       {QStringLiteral("name"), server.name},
                       {QStringLiteral("city"), server.city},
                       {QStringLiteral("country"), server.countryCode},
                       {QStringLiteral("load"), qRound(server.loadPercent())},
                       {QStringLiteral("premiumOnly"), server.isPremiumOnly},
                       {QStringLiteral("available"), server.isAvailable()}};
}

QJsonObject statusOf(StateContainer &container)
{
    auto &connection = container.get<ConnectionNotifier>();
    QJsonObject answer{{QStringLiteral("ok"), true},
                       {QStringLiteral("state"), connection.connectionStateName()},
                       {QStringLiteral("killSwitch"), container.get<SettingsNotifier>().killSwitch()}};
    if (const auto &server = connection.connectedServer())
        answer.insert(QStringLiteral("server"), serverJson(*server));
    if (connection.connectionState() == ConnectionNotifier::VpnConnectionState::connected)
        answer.insert(QStringLiteral("connectedSeconds"), connection.connectionElapsedMs() / 1000);
    if (!connection.connectionError().isEmpty())
        answer.insert(QStringLiteral("error"), connection.connectionError());
    return answer;
}

// The server a command names: its name or id exactly, else the first whose
// city, country or country code contains the text, an exact city or country
// first (so "KE" is Kenya's first server, not one in a city with "ke" in it).
std::optional<Server> findServer(const QList<Server> &servers, const QString &text)
{
    const QString query = normaliseServerQuery(text);
    for (const Server &server : servers) {
        if (server.name.toLower() == query || QString::number(server.id) == query)
            return server;
    }
    const QList<Server> found = filterServers(servers, query);
    for (const Server &server : found) {
        if (server.city.toLower() == query || server.countryCode.toLower() == query)
            return server;
    }
    return found.isEmpty() ? std::nullopt : std::optional<Server>(found.first());
}

QCoro::Task<QJsonObject> connectCommand(QString text, StateContainer &container)
{
    auto &catalogue = container.get<ServerCatalogue>();
    std::optional<Server> server;
    if (!text.trimmed().isEmpty()) {
        QList<Server> servers;
        try {
            servers = co_await catalogue.servers().future();
        } catch (const std::exception &e) {
            co_return failure(QStringLiteral("the server list is not available: %1").arg(QString::fromUtf8(e.what())));
        }
        server = findServer(servers, text);
        if (!server)
            co_return failure(QStringLiteral("no server matches \"%1\" (seluvpn servers lists them)").arg(text.trimmed()));
    } else {
        // As the home screen's button: the server it shows, else the recommended, else the free tier's.
        server = catalogue.selectedServer().get();
        if (!server) {
            try {
                server = co_await catalogue.recommendedServer().future();
            } catch (...) {
            }
        }
        if (!server) {
            try {
                catalogue.freeServer().invalidate();
                server = co_await catalogue.freeServer().future();
            } catch (...) {
            }
        }
        if (!server)
            co_return failure(QStringLiteral("no server to connect to: name one (seluvpn servers lists them)"));
    }
    auto &connection = container.get<ConnectionNotifier>();
    using State = ConnectionNotifier::VpnConnectionState;
    if (connection.connectionState() == State::connecting || connection.connectionState() == State::disconnecting)
        co_return failure(QStringLiteral("the connection is %1; try again when it has settled")
                              .arg(connection.connectionStateName()));
    // As picking a row on the Servers screen: select it, then connect or switch.
    catalogue.selectedServer().set(*server);
    co_await connection.switchToAsync(*server);
    if (connection.connectionState() != State::connected)
        co_return failure(connection.connectionError().isEmpty()
                              ? QStringLiteral("not connected (%1)").arg(connection.connectionStateName())
                              : connection.connectionError());
    co_return statusOf(container);
}

QString duration(qint64 seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString serverLine(const QJsonObject &server)
{
    return QStringLiteral("%1, %2 (%3)")
        .arg(server.value(QStringLiteral("city")).toString(), server.value(QStringLiteral("country")).toString(),
             server.value(QStringLiteral("name")).toString());
}

void printAnswer(const QString &verb, const QJsonObject &answer, QTextStream &out)
{
    if (verb == QLatin1String("servers")) {
        const QJsonArray servers = answer.value(QStringLiteral("servers")).toArray();
        for (const QJsonValue &value : servers) {
            const QJsonObject s = value.toObject();
            QString notes;
            if (s.value(QStringLiteral("premiumOnly")).toBool())
                notes += QStringLiteral("  premium");
            if (!s.value(QStringLiteral("available")).toBool())
                notes += QStringLiteral("  unavailable");
            out << QStringLiteral("%1 %2 %3 %4%%5\n")
                       .arg(s.value(QStringLiteral("name")).toString(), -14)
                       .arg(s.value(QStringLiteral("city")).toString(), -18)
                       .arg(s.value(QStringLiteral("country")).toString(), -3)
                       .arg(s.value(QStringLiteral("load")).toInt(), 3)
                       .arg(notes);
        }
        return;
    }
    const QString state = answer.value(QStringLiteral("state")).toString();
    const QJsonObject server = answer.value(QStringLiteral("server")).toObject();
    if (state == QLatin1String("connected")) {
        out << QStringLiteral("Connected to %1 for %2\n")
                   .arg(serverLine(server), duration(answer.value(QStringLiteral("connectedSeconds")).toInteger()));
    } else {
        out << (state.isEmpty() ? QStringLiteral("Unknown") : state.left(1).toUpper() + state.mid(1)) << '\n';
    }
    if (answer.contains(QStringLiteral("error")))
        out << QStringLiteral("Last error: %1\n").arg(answer.value(QStringLiteral("error")).toString());
}

} // namespace

QCoro::Task<QJsonObject> answerCommand(QJsonObject request, StateContainer &container)
{
    const QString verb = request.value(QStringLiteral("verb")).toString();
    if (verb == QLatin1String("status"))
        co_return statusOf(container);
    if (verb == QLatin1String("servers")) {
        try {
            const QList<Server> servers = co_await container.get<ServerCatalogue>().servers().future();
            QJsonArray list;
            for (const Server &server : servers)
                list.append(serverJson(server));
            co_return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("servers"), list}};
        } catch (const std::exception &e) {
            co_return failure(QStringLiteral("the server list is not available: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    if (verb == QLatin1String("connect"))
        co_return co_await connectCommand(request.value(QStringLiteral("server")).toString(), container);
    if (verb == QLatin1String("disconnect")) {
        co_await container.get<ConnectionNotifier>().disconnectAsync();
        co_return statusOf(container);
    }
    co_return failure(QStringLiteral("unknown command \"%1\"").arg(verb));
}

std::optional<int> runCommandLine(const QStringList &arguments, const QString &socketPath,
                                  const std::function<bool()> &startApp, QTextStream &out, QTextStream &err)
{
    QStringList positional;
    QStringList unknown;
    bool json = false;
    bool help = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == QLatin1String("--json"))
            json = true;
        else if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            help = true;
        else if (a.startsWith(QLatin1Char('-')))
            unknown << a;
        else
            positional << a;
    }
    const bool command = !positional.isEmpty() && kVerbs.contains(positional.first());
    if (help && (command || positional.isEmpty())) {
        out << kUsage;
        out.flush();
        return 0;
    }
    if (!command)
        return std::nullopt; // the app itself, perhaps with a link
    const QString verb = positional.first();
    const qsizetype most = verb == QLatin1String("connect") ? 2 : 1;
    if (!unknown.isEmpty() || positional.size() > most) {
        err << "seluvpn: " << (unknown.isEmpty() ? QStringLiteral("too many arguments") : QStringLiteral("unknown option ") + unknown.first())
            << "\n" << kUsage;
        err.flush();
        return 2;
    }

    const QJsonObject request{{QStringLiteral("command"), QStringLiteral("cli")},
                              {QStringLiteral("verb"), verb},
                              {QStringLiteral("server"), positional.value(1)}};
    const int answerMs = verb == QLatin1String("connect") ? kConnectAnswerMs : kAnswerMs;
    QString error;
    std::optional<QJsonObject> answer;
    if (socketPath.isEmpty()) {
        error = QStringLiteral("no private folder for the app's socket");
    } else {
        answer = InstanceSocket::request(socketPath, request, &error, 300, answerMs);
        if (!answer && error.startsWith(QLatin1String(InstanceSocket::kNobodyAnswers))) {
            if (!startApp())
                error = QStringLiteral("Selu VPN does not run and could not be started");
            else
                answer = InstanceSocket::request(socketPath, request, &error, kStartMs, answerMs);
        }
    }
    if (!answer) {
        err << "seluvpn: " << error << '\n';
        err.flush();
        return 1;
    }
    const bool ok = answer->value(QStringLiteral("ok")).toBool();
    if (json)
        out << QJsonDocument(*answer).toJson(QJsonDocument::Indented);
    else if (ok)
        printAnswer(verb, *answer, out);
    out.flush();
    if (!ok) {
        err << "seluvpn: " << answer->value(QStringLiteral("error")).toString() << '\n';
        err.flush();
        return 1;
    }
    return 0;
}

std::optional<int> commandLineMain(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const auto startApp = [] {
        // This very program, in a session of its own, with only its tray icon.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::setenv(AutostartEntry::kHiddenVariable, "1", 1);
            // By its own path, so that process lists name it, not "exe".
            char self[4096];
            const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
            if (n > 0) {
                self[n] = '\0';
                ::execl(self, "seluvpn", static_cast<char *>(nullptr));
            }
            ::execl("/proc/self/exe", "seluvpn", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        return pid > 0;
    };
    QTextStream out(stdout);
    QTextStream err(stderr);
    return runCommandLine(arguments, defaultInstancePlace().socketPath(), startApp, out, err);
}

} // namespace selu::app
