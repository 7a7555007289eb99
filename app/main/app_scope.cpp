#include "app_scope.h"

#include "core/desktop/desktop_actions.h"
#include "core/platform/url_launcher.h"
#include "core/providers/account_state.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/favourites_notifier.h"
#include "core/providers/handshake_watch.h"
#include "core/providers/monetization_state.h"
#include "core/providers/server_catalogue.h"
#include "core/providers/session_limit_controller.h"
#include "core/providers/session_stats.h"
#include "core/providers/settings_notifier.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"
#include "core/services/deep_link_service.h"

#include <QQmlEngine>


namespace selu::app {

namespace {
constexpr char kContainerProperty[] = "_seluStateContainer";
} // namespace

AppScope::AppScope(StateContainer &container)
    : m_container(container)
{
}

AppScope *AppScope::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    StateContainer *container = containerOf(qmlEngine);
    if (!container) {
        qCritical("AppScope: no state container is attached to this engine");
        return nullptr;
    }
    auto *scope = new AppScope(*container);
    QJSEngine::setObjectOwnership(scope, QJSEngine::JavaScriptOwnership);
    return scope;
}

void AppScope::attach(QQmlEngine &engine, StateContainer &container)
{
    engine.setProperty(kContainerProperty, QVariant::fromValue<QObject *>(&container));
}

StateContainer *AppScope::containerOf(const QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    return qobject_cast<StateContainer *>(engine->property(kContainerProperty).value<QObject *>());
}

StateContainer *AppScope::containerOf(const QObject *object)
{
    return containerOf(qmlEngine(object));
}

Router *AppScope::router() const
{
    return &m_container.get<Router>();
}

DeepLinkService *AppScope::deepLinks() const
{
    return &m_container.get<DeepLinkService>();
}

QObject *AppScope::connection() const
{
    return &m_container.get<ConnectionNotifier>();
}

QObject *AppScope::catalogue() const
{
    return &m_container.get<ServerCatalogue>();
}

QObject *AppScope::settings() const
{
    return &m_container.get<SettingsNotifier>();
}

QObject *AppScope::account() const
{
    return &m_container.get<AccountState>();
}

QObject *AppScope::favourites() const
{
    return &m_container.get<FavouritesNotifier>();
}

QObject *AppScope::sessionStats() const
{
    return &m_container.get<SessionStatsNotifier>();
}

QObject *AppScope::handshake() const
{
    return &m_container.get<HandshakeWatch>();
}

QObject *AppScope::sparklineHistory() const
{
    return &m_container.get<SparklineHistoryNotifier>();
}

QObject *AppScope::sessionLimit() const
{
    return &m_container.get<SessionLimitController>();
}

QObject *AppScope::urls() const
{
    return &m_container.get<UrlLauncher>();
}

QObject *AppScope::monetization() const
{
    return &m_container.get<MonetizationState>();
}

QObject *AppScope::desktop() const
{
    return &m_container.get<DesktopActions>();
}

} // namespace selu::app
