#include "options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <stdexcept>

namespace selu::devbackend {
namespace {

void fail(const QString &message)
{
    std::fprintf(stderr, "selu-devbackend: %s\n", qPrintable(message));
}

} // namespace

bool splitHostPort(const QString &text, QString &host, int &port, bool allowZero)
{
    qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString h = text.left(colon);
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    else if (h.contains(QLatin1Char(':')))
        return false; // an IPv6 address needs brackets
    bool ok = false;
    const int p = text.mid(colon + 1).toInt(&ok);
    if (!ok || h.isEmpty() || p > 65535 || p < (allowZero ? 0 : 1))
        return false;
    host = h;
    port = p;
    return true;
}

std::optional<Options> parseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Reference backend of Selu VPN for development, the demo and end-to-end tests. Serves the REST API under /api."));
    parser.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address and port to listen on; port 0 picks a free one and prints it."),
                                    QStringLiteral("ADDR:PORT"), QStringLiteral("127.0.0.1:8787"));
    const QCommandLineOption db(QStringLiteral("db"), QStringLiteral("SQLite database file, or :memory:."),
                                QStringLiteral("PATH"), QStringLiteral(":memory:"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Catalogue and demo accounts (JSON); the built-in seed when absent."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption adConfig(QStringLiteral("ad-config"),
                                      QStringLiteral("JSON file whose content replaces the seed's ad configuration."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption outbox(QStringLiteral("outbox"),
                                    QStringLiteral("File that receives every code \"sent\", one JSON line each."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption endpoint(QStringLiteral("endpoint"),
                                      QStringLiteral("WireGuard endpoint written into issued configurations."),
                                      QStringLiteral("HOST:PORT"));
    const QCommandLineOption wg(QStringLiteral("wg-interface"),
                                QStringLiteral("Register peers and free sessions on this WireGuard interface."),
                                QStringLiteral("NAME"));
    const QCommandLineOption cert(QStringLiteral("tls-cert"), QStringLiteral("PEM certificate: serve HTTPS."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("tls-key"), QStringLiteral("PEM private key of --tls-cert."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption fault(QStringLiteral("fault"),
                                   QStringLiteral("Force an answer (repeatable): a 2xx status only delays the real one."),
                                   QStringLiteral("PATH=STATUS[:DELAY_MS]"));
    const QCommandLineOption testClock(QStringLiteral("test-clock"),
                                       QStringLiteral("Enable POST /_test/clock {\"advance_seconds\": N} for tests."));
    const QCommandLineOption ads(QStringLiteral("ads"),
                                 QStringLiteral("The ad server under /ads hands out the seed's house ads (else it "
                                                "answers \"no fill\")."));
    const QCommandLineOption adsConsent(QStringLiteral("ads-consent"),
                                        QStringLiteral("The ad server asks the app for the user's consent first."));
    parser.addOptions({listen, db, seed, adConfig, outbox, endpoint, wg, cert, key, fault, testClock, ads, adsConsent});

    if (!parser.parse(arguments)) {
        fail(parser.errorText());
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        std::exit(0);
    }
    if (!parser.positionalArguments().isEmpty()) {
        fail(QStringLiteral("unexpected argument: ") + parser.positionalArguments().first());
        return std::nullopt;
    }

    Options o;
    if (!splitHostPort(parser.value(listen), o.listenHost, o.listenPort, true)) {
        fail(QStringLiteral("--listen expects ADDR:PORT"));
        return std::nullopt;
    }
    o.dbPath = parser.value(db);
    o.seedPath = parser.value(seed);
    o.adConfigPath = parser.value(adConfig);
    o.outboxPath = parser.value(outbox);
    o.endpoint = parser.value(endpoint);
    if (!o.endpoint.isEmpty()) {
        QString h;
        int p = 0;
        // It lands in every configuration: a host name or an address, nothing else.
        static const QRegularExpression kHost(QStringLiteral("^[A-Za-z0-9.:-]{1,253}$"));
        if (!splitHostPort(o.endpoint, h, p, false) || !kHost.match(h).hasMatch()) {
            fail(QStringLiteral("--endpoint expects HOST:PORT"));
            return std::nullopt;
        }
    }
    o.wgInterface = parser.value(wg);
    static const QRegularExpression kIfName(QStringLiteral("^[A-Za-z0-9_=+.-]{1,15}$"));
    if (!o.wgInterface.isEmpty() && !kIfName.match(o.wgInterface).hasMatch()) {
        fail(QStringLiteral("--wg-interface is not a valid interface name"));
        return std::nullopt;
    }
    o.tlsCert = parser.value(cert);
    o.tlsKey = parser.value(key);
    if (o.tlsCert.isEmpty() != o.tlsKey.isEmpty()) {
        fail(QStringLiteral("--tls-cert and --tls-key go together"));
        return std::nullopt;
    }
    for (const QString &text : parser.values(fault)) {
        try {
            o.faults.add(FaultRules::parse(text));
        } catch (const std::invalid_argument &e) {
            fail(QStringLiteral("--fault %1: %2").arg(text, QString::fromUtf8(e.what())));
            return std::nullopt;
        }
    }
    o.testClock = parser.isSet(testClock);
    o.adsFill = parser.isSet(ads);
    o.adsConsent = parser.isSet(adsConsent);
    return o;
}

} // namespace selu::devbackend
