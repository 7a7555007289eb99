#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The properties' types, complete for the generated meta-object code only.
Q_MOC_INCLUDE("core/desktop/desktop_actions.h")
Q_MOC_INCLUDE("core/platform/url_launcher.h")
Q_MOC_INCLUDE("core/providers/account_state.h")
Q_MOC_INCLUDE("core/providers/connection_notifier.h")
Q_MOC_INCLUDE("core/providers/favourites_notifier.h")
Q_MOC_INCLUDE("core/providers/handshake_watch.h")
Q_MOC_INCLUDE("core/providers/monetization_state.h")
Q_MOC_INCLUDE("core/providers/server_catalogue.h")
Q_MOC_INCLUDE("core/providers/session_limit_controller.h")
Q_MOC_INCLUDE("core/providers/session_stats.h")
Q_MOC_INCLUDE("core/providers/settings_notifier.h")
Q_MOC_INCLUDE("core/router/router.h")
Q_MOC_INCLUDE("core/services/deep_link_service.h")

namespace selu {

class AccountState;
class ConnectionNotifier;
class DeepLinkService;
class DesktopActions;
class FavouritesNotifier;
class HandshakeWatch;
class MonetizationState;
class Router;
class ServerCatalogue;
class SessionLimitController;
class SessionStatsNotifier;
class SettingsNotifier;
class SparklineHistoryNotifier;
class StateContainer;
class UrlLauncher;

// QML's way into the state container: the singleton `AppScope` hands out the
// objects every screen shares, each made on first read, typed so that the
// QML tools check what the screens read from them. It finds the container
// attached to its engine (attachContainer()).
class AppScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(AppScope)
    Q_PROPERTY(selu::Router *router READ router CONSTANT)
    Q_PROPERTY(selu::DeepLinkService *deepLinks READ deepLinks CONSTANT)
    Q_PROPERTY(selu::ConnectionNotifier *connection READ connection CONSTANT)
    Q_PROPERTY(selu::ServerCatalogue *catalogue READ catalogue CONSTANT)
    Q_PROPERTY(selu::SettingsNotifier *settings READ settings CONSTANT)
    Q_PROPERTY(selu::AccountState *account READ account CONSTANT)
    Q_PROPERTY(selu::FavouritesNotifier *favourites READ favourites CONSTANT)
    Q_PROPERTY(selu::SessionStatsNotifier *sessionStats READ sessionStats CONSTANT)
    Q_PROPERTY(selu::SparklineHistoryNotifier *sparklineHistory READ sparklineHistory CONSTANT)
    Q_PROPERTY(selu::HandshakeWatch *handshake READ handshake CONSTANT)
    Q_PROPERTY(selu::SessionLimitController *sessionLimit READ sessionLimit CONSTANT)
    Q_PROPERTY(selu::UrlLauncher *urls READ urls CONSTANT)
    Q_PROPERTY(selu::MonetizationState *monetization READ monetization CONSTANT)
    Q_PROPERTY(selu::DesktopActions *desktop READ desktop CONSTANT)
public:
    // Called by the QML engine; the constructor is private so the engine
    // cannot make a second instance behind our back.
    static AppScope *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] Router *router() const;
    [[nodiscard]] DeepLinkService *deepLinks() const;
    [[nodiscard]] ConnectionNotifier *connection() const;
    [[nodiscard]] ServerCatalogue *catalogue() const;
    [[nodiscard]] SettingsNotifier *settings() const;
    [[nodiscard]] AccountState *account() const;
    [[nodiscard]] FavouritesNotifier *favourites() const;
    [[nodiscard]] SessionStatsNotifier *sessionStats() const;
    [[nodiscard]] SparklineHistoryNotifier *sparklineHistory() const;
    [[nodiscard]] HandshakeWatch *handshake() const;
    [[nodiscard]] SessionLimitController *sessionLimit() const;
    [[nodiscard]] UrlLauncher *urls() const;
    [[nodiscard]] MonetizationState *monetization() const;
    [[nodiscard]] DesktopActions *desktop() const;

private:
    explicit AppScope(StateContainer &container);
    StateContainer &m_container;
};

} // namespace selu
