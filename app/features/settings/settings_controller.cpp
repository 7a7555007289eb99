#include "settings_controller.h"

#include "config_export.h"
#include "core/config/app_config.h"
#include "core/config/build_settings.h"
#include "core/models/plan_tier.h"
#include "core/platform/url_launcher.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/settings_notifier.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"
#include "core/services/tunnel_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

Q_LOGGING_CATEGORY(lcSettings, "selu.settings")

namespace selu {

SettingsController::SettingsController(QObject *parent)
    : ContainerBound(parent)
{
}

SettingsController::~SettingsController() = default;

void SettingsController::attached(StateContainer &container)
{
    connect(&container.get<AuthStateNotifier>(), &Cell::changed, this, &SettingsController::accountChanged);
    Q_EMIT accountChanged();
}

QString SettingsController::accountView() const
{
    return container() ? container()->get<AuthStateNotifier>().screenView() : QStringLiteral("loading");
}

QString SettingsController::accountError() const
{
    return container() ? container()->get<AuthStateNotifier>().errorText() : QString();
}

QString SettingsController::planLabel() const
{
    const QString plan = container() ? container()->get<AuthStateNotifier>().current().plan.value_or(QString()) : QString();
    return (plan.isEmpty() ? QStringLiteral("Free") : plan).toUpper();
}

bool SettingsController::premiumPlan() const
{
    return container() && PlanTier::fromString(container()->get<AuthStateNotifier>().current().plan) == PlanTier::Premium;
}

QString SettingsController::devicesText() const
{
    const auto max = container() ? container()->get<AuthStateNotifier>().current().maxDevices : std::nullopt;
    return devicesAllowed(max.value_or(1));
}

QString SettingsController::devicesAllowed(qint64 count)
{
    return QStringLiteral("%1 device%2 allowed").arg(count).arg(count >= 2 ? QStringLiteral("s") : QString());
}

QString SettingsController::version()
{
    return QString::fromLatin1(build::kVersion);
}

QVariantList SettingsController::dnsPresets()
{
    auto preset = [](const char *name, const char *text) {
        return QVariantMap{{QStringLiteral("name"), QString::fromLatin1(name)},
                           {QStringLiteral("text"), QString::fromLatin1(text)}};
    };
    return {preset("Google", "8.8.8.8, 8.8.4.4"), preset("Cloudflare", "1.1.1.1, 1.0.0.1"),
            preset("Quad9", "9.9.9.9, 149.112.112.112")};
}

QString SettingsController::wireGuardUrl()
{
    return QStringLiteral("https://www.wireguard.com/install/");
}

void SettingsController::exportConfig()
{
    if (!container())
        return;
    // Never a dead session's configuration (a failed connect leaves one behind).
    const QString config = container()->get<ConnectionNotifier>().exportableConfig();
    if (config.isEmpty()) {
        Q_EMIT message(kNoConfig);
        return;
    }
    const std::optional<QString> path = exportPathFromHome();
    std::optional<QString> failure;
    if (!path)
        failure = QStringLiteral("HOME is not set");
    else
        failure = writePrivateFile(*path, config.toUtf8());
    if (failure) {
        // The reason names the folder or file, never what was to be written.
        qCDebug(lcSettings).noquote() << "Settings: export failed:" << *failure;
        Q_EMIT message(kExportFailed + *failure);
        return;
    }
    m_exportedConfig = config;
    Q_EMIT exported(*path);
}

bool SettingsController::copyExportedConfig()
{
    if (m_exportedConfig.isEmpty())
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(m_exportedConfig);
    forgetExport();
    return true;
}

void SettingsController::forgetExport()
{
    m_exportedConfig.clear();
}

QString SettingsController::dnsFieldText(const QString &text)
{
    return TunnelService::joinDnsLines(text);
}

void SettingsController::saveDnsServers(const QString &text)
{
    if (container())
        container()->get<SettingsNotifier>().setDnsServers(dnsFieldText(text));
}

void SettingsController::logout()
{
    // Detached: signOut catches everything.
    (void)signOut();
}

QCoro::Task<void> SettingsController::signOut()
{
    if (!container() || m_loggingOut)
        co_return;
    QPointer<SettingsController> self(this);
    // The container outlives every screen; the sign-out goes on if this one closes.
    StateContainer *shared = container();
    setLoggingOut(true);
    auto &connection = shared->get<ConnectionNotifier>();
    const auto state = connection.connectionState();
    if (state == VpnConnectionState::connected || state == VpnConnectionState::connecting)
        co_await connection.disconnectAsync();
    bool signedOut = true;
    try {
        co_await shared->get<AuthStateNotifier>().logout();
    } catch (const std::exception &e) {
        qCDebug(lcSettings).noquote() << "Settings: logout failed:" << e.what();
        signedOut = false;
    } catch (...) {
        qCDebug(lcSettings) << "Settings: logout failed";
        signedOut = false;
    }
    if (!self)
        co_return;
    setLoggingOut(false);
    if (!signedOut) {
        Q_EMIT message(kLogoutFailed);
        co_return;
    }
    shared->get<Router>().go(QStringLiteral("/"));
}

void SettingsController::setLoggingOut(bool value)
{
    if (m_loggingOut == value)
        return;
    m_loggingOut = value;
    Q_EMIT loggingOutChanged();
}

void SettingsController::open(const QString &url)
{
    if (container())
        container()->get<UrlLauncher>().openExternal(QUrl(url));
}

void SettingsController::openUpgrade()
{
    open(AppConfig::webBaseUrl() + QStringLiteral("/buy"));
}

void SettingsController::openFaq()
{
    open(AppConfig::webBaseUrl() + QStringLiteral("/faq"));
}

void SettingsController::reportProblem()
{
    open(QStringLiteral("mailto:") + AppConfig::supportEmail());
}

void SettingsController::openPrivacy()
{
    open(AppConfig::webBaseUrl() + QStringLiteral("/privacy"));
}

void SettingsController::openTerms()
{
    open(AppConfig::webBaseUrl() + QStringLiteral("/terms"));
}

} // namespace selu
