/*
 * Gives QML one object through which it reaches the shared objects in the state container. The
 * engine calls create(), which finds the container attached to that engine and wraps a reference
 * to it. Each getter then asks the container for its object by type, so nothing is cached here and
 * the container must outlive the scope.
 */
#include "app_scope.h"

#include "container_bound.h"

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

namespace selu {

AppScope::AppScope(StateContainer &container)
    : m_container(container)
{
}

AppScope *AppScope::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    StateContainer *container = containerOf(qmlEngine);
    if (!container) {
        // With no container there is nothing to refer to; the null result leaves QML without the
        // singleton.
        qCritical("AppScope: no state container is attached to this engine");
        return nullptr;
    }
    auto *scope = new AppScope(*container);
    // The scope has no parent, so its deletion is left to the engine. This covers the scope alone,
    // not the objects it hands out.
    QJSEngine::setObjectOwnership(scope, QJSEngine::JavaScriptOwnership);
    return scope;
}

Router *AppScope::router() const
{
    // get() yields a reference, so this and the getters below do not return null. The properties
    // are CONSTANT, so QML expects the same pointer on each read.
    return &m_container.get<Router>();
}

DeepLinkService *AppScope::deepLinks() const
{
    return &m_container.get<DeepLinkService>();
}

ConnectionNotifier *AppScope::connection() const
{
    return &m_container.get<ConnectionNotifier>();
}

ServerCatalogue *AppScope::catalogue() const
{
    return &m_container.get<ServerCatalogue>();
}

SettingsNotifier *AppScope::settings() const
{
    return &m_container.get<SettingsNotifier>();
}

AccountState *AppScope::account() const
{
    return &m_container.get<AccountState>();
}

FavouritesNotifier *AppScope::favourites() const
{
    return &m_container.get<FavouritesNotifier>();
}

SessionStatsNotifier *AppScope::sessionStats() const
{
    return &m_container.get<SessionStatsNotifier>();
}

HandshakeWatch *AppScope::handshake() const
{
    return &m_container.get<HandshakeWatch>();
}

SparklineHistoryNotifier *AppScope::sparklineHistory() const
{
    return &m_container.get<SparklineHistoryNotifier>();
}

SessionLimitController *AppScope::sessionLimit() const
{
    return &m_container.get<SessionLimitController>();
}

UrlLauncher *AppScope::urls() const
{
    return &m_container.get<UrlLauncher>();
}

MonetizationState *AppScope::monetization() const
{
    return &m_container.get<MonetizationState>();
}

DesktopActions *AppScope::desktop() const
{
    return &m_container.get<DesktopActions>();
}

} // namespace selu
