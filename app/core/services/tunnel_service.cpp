#include "tunnel_service.h"

#include "core/config/app_config.h"
#include "core/platform/network_path.h"
#include "core/providers/state_container.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <runtime/message_link.h>
#include <runtime/method_channel.h>

namespace selu {

namespace {

// White space that stays on its line. A key=value line must never reach into
// the next line: a base64 key ending in "dns=" or an empty "DNS =" line would
// otherwise swallow the line after it.
constexpr auto kSpace = R"([^\S\n]*)";

QRegularExpression lineOf(const QString &name, bool capture = false)
{
    const QString body = name + QLatin1String(kSpace) + QLatin1Char('=') + QLatin1String(kSpace) + QStringLiteral("[^\\n]+");
    return QRegularExpression(capture ? QLatin1Char('(') + body + QLatin1Char(')') : body,
                              QRegularExpression::CaseInsensitiveOption);
}

const QRegularExpression &dnsLine()
{
    static const QRegularExpression re = lineOf(QStringLiteral("DNS"));
    return re;
}

const QRegularExpression &addressLine()
{
    static const QRegularExpression re = lineOf(QStringLiteral("Address"), true);
    return re;
}

// Every character that a reader of the configuration may take as the end of a line.
const QRegularExpression &lineBreaks()
{
    static const QRegularExpression re(QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]+"));
    return re;
}

const QRegularExpression &allowedIpsLine()
{
    static const QRegularExpression re = lineOf(QStringLiteral("AllowedIPs"));
    return re;
}

} // namespace

TunnelServiceError::TunnelServiceError(const QString &prefix, QString code, QString hostMessage)
    : std::runtime_error((prefix + hostMessage).toStdString())
    , m_code(std::move(code))
    , m_hostMessage(std::move(hostMessage))
{
}

DesktopTunnelService::DesktopTunnelService(runtime::MessageLink &link)
    : m_channel(std::make_unique<runtime::MethodChannel>(QString::fromLatin1(kChannelName), &link))
{
}

DesktopTunnelService::~DesktopTunnelService() = default;

namespace {
QVariantMap firewallArguments(bool killSwitch, const QStringList &allowedServices, bool allowLocalNetwork)
{
    return {
        {QStringLiteral("killSwitch"), killSwitch},
        {QStringLiteral("killSwitchAllow"), allowedServices},
        {QStringLiteral("allowLocalNetwork"), allowLocalNetwork},
    };
}
} // namespace

QCoro::Task<void> DesktopTunnelService::connect(QString config, bool killSwitch, QStringList allowedServices,
                                                bool allowLocalNetwork)
{
    QVariantMap arguments = firewallArguments(killSwitch, allowedServices, allowLocalNetwork);
    arguments.insert(QString::fromLatin1("config"), config);
    co_await call(QString::fromLatin1("startTunnel"), std::move(arguments), QString::fromLatin1("Failed to start VPN tunnel: "));
}

QCoro::Task<void> DesktopTunnelService::setFirewall(bool killSwitch, QStringList allowedServices, bool allowLocalNetwork)
{
    co_await call(QString::fromLatin1("setFirewall"), firewallArguments(killSwitch, allowedServices, allowLocalNetwork),
                  QString::fromLatin1("Failed to change the firewall: "));
}

QCoro::Task<void> DesktopTunnelService::disconnect(bool keepKillSwitch)
{
    const QVariant arguments = keepKillSwitch ? QVariant(QVariantMap{{QStringLiteral("keepKillSwitch"), true}}) : QVariant();
    co_await call(QString::fromLatin1("stopTunnel"), arguments, QString::fromLatin1("Failed to stop VPN tunnel: "));
}

QCoro::Task<void> DesktopTunnelService::prepare()
{
    co_await call(QString::fromLatin1("prepareTunnel"), QVariant(), QString::fromLatin1("Failed to start VPN tunnel: "));
}

QCoro::Task<void> DesktopTunnelService::cancelPrepared()
{
    co_await call(QString::fromLatin1("cancelPreparedTunnel"), QVariant(), QString::fromLatin1("Failed to stop VPN tunnel: "));
}

QCoro::Task<void> DesktopTunnelService::releaseKillSwitch()
{
    co_await call(QString::fromLatin1("releaseKillSwitch"), QVariant(), QString::fromLatin1("Failed to stop VPN tunnel: "));
}

QCoro::Task<bool> DesktopTunnelService::killSwitchBlocking()
{
    const QVariant answer = co_await m_channel->invoke(QString::fromLatin1("getKillSwitchBlocking"), QVariant());
    co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

QCoro::Task<bool> DesktopTunnelService::status()
{
    const QVariant answer = co_await m_channel->invoke(QString::fromLatin1("getStatus"), QVariant());
    // Only an explicit false means the tunnel is gone.
    co_return !(answer.typeId() == QMetaType::Bool && !answer.toBool());
}

QCoro::Task<void> DesktopTunnelService::call(QString method, QVariant arguments, QString failurePrefix)
{
    std::optional<TunnelServiceError> failure;
    try {
        co_await m_channel->invoke(method, arguments);
    } catch (const runtime::PlatformError &e) {
        failure.emplace(failurePrefix, e.code(), e.message());
    }
    if (failure)
        throw *failure;
}

TunnelService::TunnelService(std::unique_ptr<DesktopTunnelService> desktop, QString apiService)
    : m_desktop(std::move(desktop))
    , m_apiService(std::move(apiService))
{
}

TunnelService::~TunnelService() = default;

std::unique_ptr<TunnelService> TunnelService::create(StateContainer &container)
{
    return std::make_unique<TunnelService>(std::make_unique<DesktopTunnelService>(container.link()),
                                           serviceOf(AppConfig::apiBaseUrl()));
}

QString TunnelService::serviceOf(const QString &baseUrl)
{
    const QUrl url(baseUrl);
    const QString host = url.host();
    if (!url.isValid() || host.isEmpty())
        return {};
    const int port = url.port(url.scheme() == QLatin1String("http") ? 80 : 443);
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(port);
}

QStringList TunnelService::allowedServices() const
{
    return m_apiService.isEmpty() ? QStringList() : QStringList{m_apiService};
}

QCoro::Task<void> TunnelService::connect(QString config, QString dnsServers, bool killSwitch, bool allowLocalNetwork)
{
    // Announced whatever the outcome: a failed start may have changed the routes too.
    const auto announce = qScopeGuard([] { NetworkPath::instance().announceChange(); });
    co_await m_desktop->connect(rewriteConfig(config, dnsServers, killSwitch), killSwitch, allowedServices(),
                                allowLocalNetwork);
}

QCoro::Task<void> TunnelService::setFirewall(bool killSwitch, bool allowLocalNetwork)
{
    co_await m_desktop->setFirewall(killSwitch, allowedServices(), allowLocalNetwork);
}

QCoro::Task<void> TunnelService::disconnect(bool keepKillSwitch)
{
    const auto announce = qScopeGuard([] { NetworkPath::instance().announceChange(); });
    co_await m_desktop->disconnect(keepKillSwitch);
}

QCoro::Task<void> TunnelService::prepare()
{
    try {
        co_await m_desktop->prepare();
    } catch (...) {
        // The start that follows sets up afresh and says what fails.
    }
}

QCoro::Task<void> TunnelService::cancelPrepared()
{
    try {
        co_await m_desktop->cancelPrepared();
    } catch (...) {
        // A host without the call prepared nothing; otherwise its next stop or quit takes it down.
    }
}

QCoro::Task<void> TunnelService::releaseKillSwitch()
{
    co_await m_desktop->releaseKillSwitch();
}

QCoro::Task<bool> TunnelService::killSwitchBlocking()
{
    co_return co_await m_desktop->killSwitchBlocking();
}

QCoro::Task<bool> TunnelService::status()
{
    co_return co_await m_desktop->status();
}

QString TunnelService::rewriteConfig(const QString &config, const QString &dnsServers, bool killSwitch)
{
    const QString dns = joinDnsLines(dnsServers);
    QString text = dns.isEmpty() ? config : injectDns(config, dns);
    return killSwitch ? applyKillSwitch(text) : text;
}

QString TunnelService::joinDnsLines(const QString &dnsServers)
{
    if (!dnsServers.contains(lineBreaks()))
        return dnsServers;
    QString joined;
    for (const QString &line : dnsServers.split(lineBreaks())) {
        const QString piece = line.trimmed();
        if (piece.isEmpty())
            continue;
        if (!joined.isEmpty() && !joined.endsWith(QLatin1Char(',')) && !piece.startsWith(QLatin1Char(',')))
            joined += QLatin1Char(',');
        joined += piece;
    }
    return joined;
}

QString TunnelService::injectDns(const QString &config, const QString &dnsServers)
{
    QStringList servers = joinDnsLines(dnsServers).split(QLatin1Char(','));
    for (QString &s : servers)
        s = s.trimmed();
    const QString line = QStringLiteral("DNS = ") + servers.join(QStringLiteral(", "));

    QString text = config;
    if (const auto m = dnsLine().match(text); m.hasMatch())
        return text.replace(m.capturedStart(), m.capturedLength(), line);
    if (const auto m = addressLine().match(text); m.hasMatch())
        return text.insert(m.capturedEnd(1), QLatin1Char('\n') + line);
    return text;
}

QString TunnelService::applyKillSwitch(const QString &config)
{
    QString text = config;
    if (const auto m = allowedIpsLine().match(text); m.hasMatch())
        text.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("AllowedIPs = 0.0.0.0/0, ::/0"));
    return text;
}

} // namespace selu
