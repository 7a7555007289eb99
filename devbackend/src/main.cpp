// selu-devbackend: the reference backend of Selu VPN for development, the
// demo and the end-to-end tests.
#include "backend.h"
#include "clock.h"
#include "database.h"
#include "http_frontend.h"
#include "options.h"
#include "seed.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace selu::devbackend;

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so the server shuts down cleanly.
void installSignalHandlers(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte = 0;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &byte, 1);
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

Seed loadSeed(const Options &options)
{
    Seed seed = options.seedPath.isEmpty() ? Seed::builtIn() : Seed::fromFile(options.seedPath);
    if (!options.adConfigPath.isEmpty()) {
        QFile file(options.adConfigPath);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("--ad-config: " + file.errorString().toStdString());
        const QByteArray content = file.readAll().trimmed();
        if (content == "null") {
            seed.adConfig = QJsonValue(QJsonValue::Null); // the service has no configuration to offer
        } else {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
            if (error.error != QJsonParseError::NoError || !doc.isObject())
                throw std::runtime_error("--ad-config: expected a JSON object or null");
            seed.adConfig = doc.object();
        }
    }
    return seed;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("selu-devbackend"));
    std::signal(SIGPIPE, SIG_IGN);

    const auto options = parseOptions(app.arguments());
    if (!options)
        return 2;

    try {
        Clock clock;
        Database db(options->dbPath);
        BackendSettings settings{options->outboxPath, options->endpoint, options->wgInterface, options->testClock,
                                 options->adsFill, options->adsConsent};
        Backend backend(db, loadSeed(*options), settings, clock);
        backend.start();

        HttpFrontend frontend(
            &backend, [&backend](ApiRequest request) { return backend.handle(std::move(request)); }, options->faults);
        QString error;
        const int port = frontend.start(options->listenHost, options->listenPort, options->tlsCert, options->tlsKey, &error);
        if (port == 0) {
            std::fprintf(stderr, "selu-devbackend: %s\n", qPrintable(error));
            return 1;
        }
        installSignalHandlers(app);

        std::printf("selu-devbackend: demo accounts (the README says where their password is set):\n");
        for (const QString &line : backend.demoSummary())
            std::printf("  %s\n", qPrintable(line));
        const QString host = options->listenHost.contains(QLatin1Char(':'))
            ? QLatin1Char('[') + options->listenHost + QLatin1Char(']')
            : options->listenHost;
        const char *scheme = options->tlsCert.isEmpty() ? "http" : "https";
        std::printf("selu-devbackend: web pages at %s://%s:%d/ (terms, privacy, register, buy, pricing, dashboard, "
                    "account, faq, activate?token=...)\n",
                    scheme, qPrintable(host), port);
        std::printf("selu-devbackend: listening on %s://%s:%d/api\n", scheme, qPrintable(host), port);
        std::fflush(stdout);

        const int rc = app.exec();
        frontend.stop();
        return rc;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "selu-devbackend: %s\n", e.what());
        return 1;
    }
}
