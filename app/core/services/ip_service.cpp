#include "ip_service.h"

#include "core/config/build_settings.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace selu {

namespace {
Q_LOGGING_CATEGORY(lcIp, "selu.ip")

QStringList splitLines(const QString &config)
{
    return config.split(QLatin1Char('\n'));
}
} // namespace

IpService::IpService(QStringList hosts, QString scheme, std::chrono::milliseconds timeout)
    : m_endpoints(endpointsFor(scheme, hosts))
    , m_timeout(timeout)
{
}

IpService::~IpService()
{
    cancelPending();
}

std::unique_ptr<IpService> IpService::create(StateContainer &)
{
    return std::make_unique<IpService>();
}

QStringList IpService::defaultHosts()
{
    QStringList hosts;
    for (const char *host : build::kIpEchoHosts)
        hosts.append(QString::fromLatin1(host));
    return hosts;
}

QList<IpService::Endpoint> IpService::endpointsFor(const QString &scheme, const QStringList &hosts)
{
    // Path, query and answer key of the 1st to 4th echo service.
    struct Shape {
        const char *path;
        const char *query;
        const char *key;
    };
    static constexpr Shape kShapes[4] = {
        {"/", "format=json", "ip"},
        {"/v2/ip.json", nullptr, "ip"},
        {"/json", nullptr, "ip"},
        {"/json/", "fields=query", "query"},
    };
    QList<Endpoint> endpoints;
    for (qsizetype i = 0; i < hosts.size() && i < 4; ++i) {
        // A host written with its own scheme keeps it.
        const QString &host = hosts.at(i);
        const QString origin = host.contains(QStringLiteral("://")) ? host : scheme + QStringLiteral("://") + host;
        QUrl url(origin + QString::fromLatin1(kShapes[i].path));
        if (kShapes[i].query)
            url.setQuery(QString::fromLatin1(kShapes[i].query));
        endpoints.append({url, QString::fromLatin1(kShapes[i].key)});
    }
    return endpoints;
}

QCoro::Task<std::optional<QString>> IpService::getPublicIp()
{
    const quint64 generation = m_cancelGeneration;
    // A copy: the list must not change under the loop.
    const QList<Endpoint> endpoints = m_endpoints;
    for (const Endpoint &endpoint : endpoints) {
        if (generation != m_cancelGeneration)
            co_return std::nullopt;
        try {
            auto ip = co_await ask(endpoint);
            if (generation != m_cancelGeneration)
                co_return std::nullopt;
            if (ip)
                co_return ip;
        } catch (const std::exception &e) {
            qCDebug(lcIp).noquote() << "IpService: lookup failed:" << e.what();
        } catch (...) {
            qCDebug(lcIp) << "IpService: lookup failed";
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> IpService::ask(Endpoint endpoint)
{
    QNetworkRequest request(endpoint.url);
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    QNetworkReply *reply = m_network.get(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply, [](QNetworkReply *r) { r->deleteLater(); });
    m_pending.append(reply);
    co_await reply;
    m_pending.removeAll(reply);

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        qCDebug(lcIp).noquote() << "IpService: lookup failed:" << endpoint.url.host() << status
                                << reply->errorString();
        co_return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    if (!doc.isObject())
        co_return std::nullopt;
    const QJsonValue value = doc.object().value(endpoint.key);
    if (!value.isString() || value.toString().isEmpty())
        co_return std::nullopt;
    co_return value.toString();
}

void IpService::cancelPending()
{
    ++m_cancelGeneration;
    // abort() finishes each reply at once; its look-up then sees the new generation.
    const QList<QPointer<QNetworkReply>> pending = std::exchange(m_pending, {});
    for (const QPointer<QNetworkReply> &reply : pending) {
        if (reply && reply->isRunning())
            reply->abort();
    }
}

std::optional<QString> IpService::parseDnsFromConfig(const QString &config)
{
    for (const QString &raw : splitLines(config)) {
        const QString line = raw.trimmed();
        if (!line.toUpper().startsWith(QStringLiteral("DNS")))
            continue;
        const QStringList pieces = line.split(QLatin1Char('='));
        if (pieces.size() == 2)
            return pieces.at(1).trimmed();
    }
    return std::nullopt;
}

std::optional<QString> IpService::parseNetworkIpFromConfig(const QString &config)
{
    for (const QString &raw : splitLines(config)) {
        const QString line = raw.trimmed();
        if (!line.startsWith(QStringLiteral("Address")))
            continue;
        const QStringList pieces = line.split(QLatin1Char('='));
        if (pieces.size() == 2)
            return pieces.at(1).trimmed().section(QLatin1Char('/'), 0, 0);
    }
    return std::nullopt;
}

} // namespace selu
