#include "deep_link_service.h"

#include "core/config/app_config.h"
#include "core/platform/link_listener.h"
#include "core/providers/state_container.h"

#include <QLoggingCategory>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcDeepLink, "selu.deeplink")

namespace selu {

namespace {
std::optional<QString> queryToken(const QUrl &link)
{
    const QUrlQuery query(link);
    if (!query.hasQueryItem(QStringLiteral("token")))
        return std::nullopt;
    return query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
}
} // namespace

DeepLinkService::DeepLinkService(LinkListener &listener, QString webHost, QObject *parent)
    : QObject(parent)
    , m_listener(&listener)
    , m_webHost(std::move(webHost))
{
}

std::unique_ptr<DeepLinkService> DeepLinkService::create(StateContainer &container)
{
    return std::make_unique<DeepLinkService>(container.get<LinkListener>(),
                                             QUrl(AppConfig::webBaseUrl()).host());
}

std::optional<QString> DeepLinkService::tokenFromLink(const QUrl &link, const QString &webHost)
{
    const QString scheme = link.scheme().toLower();
    const QString host = link.host().toLower();
    const QString path = link.path(QUrl::FullyDecoded);
    if (scheme == QLatin1String("seluvpn")) {
        if (host == QLatin1String("activate"))
            return queryToken(link);
        if (path.contains(QLatin1String("activate")))
            return queryToken(link);
        // The first path segment; "seluvpn://host/" has an empty one, which
        // would lose a token written as the host, so it falls through.
        const QString trimmed = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
        const QString first = trimmed.section(QLatin1Char('/'), 0, 0);
        if (!first.isEmpty())
            return first;
        if (!host.isEmpty())
            return host;
        return std::nullopt;
    }
    if (scheme == QLatin1String("https") && !webHost.isEmpty()
        && host == webHost.toLower() && path.startsWith(QLatin1String("/activate"))) {
        return queryToken(link);
    }
    return std::nullopt;
}

QCoro::Task<void> DeepLinkService::initialize()
{
    if (m_initialized || !m_listener)
        co_return;
    m_initialized = true;
    QPointer<DeepLinkService> self(this);
    QPointer<LinkListener> listener = m_listener;
    std::optional<QUrl> launch;
    try {
        launch = co_await listener->initialLink();
    } catch (const std::exception &e) {
        qCWarning(lcDeepLink).noquote() << "DeepLinkService: launch link failed:" << e.what();
    }
    if (!self || !listener)
        co_return;
    if (launch)
        handleLink(*launch);
    connect(listener, &LinkListener::linkReceived, this, &DeepLinkService::handleLink);
}

void DeepLinkService::handleLink(const QUrl &link)
{
    const std::optional<QString> token = tokenFromLink(link, m_webHost);
    if (!token || token->isEmpty())
        return;
    publishToken(*token);
}

void DeepLinkService::publishToken(const QString &token)
{
    m_pending = token;
    Q_EMIT tokenReceived(token);
    Q_EMIT changed();
}

void DeepLinkService::consumePendingToken()
{
    m_pending.clear();
    Q_EMIT changed();
}

} // namespace selu
