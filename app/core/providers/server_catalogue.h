#pragma once

#include "cells.h"
#include "core/models/server.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace selu {

class AccountView;
class ServerCacheService;
class StateContainer;
class VPNService;

// Which servers the user may connect to and which one to offer first. Signed-in
// users see the full catalogue, anonymous users the free one; only available
// servers ever reach the screens. The last good catalogue is cached so the
// list stays usable offline. Each asynchronous cell loads when first read.
class ServerCatalogue final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lives in the state container")
    Q_DISABLE_COPY_MOVE(ServerCatalogue)
    // Lists of selu::Server.
    Q_PROPERTY(QVariantList servers READ serversList NOTIFY serversChanged)
    Q_PROPERTY(bool serversLoading READ serversLoading NOTIFY serversChanged)
    Q_PROPERTY(QString serversError READ serversError NOTIFY serversChanged)
    // `valid` is false when there is none (or while it loads or after it failed).
    Q_PROPERTY(selu::Server recommendedServer READ recommendedServerOrEmpty NOTIFY recommendedServerChanged)
    Q_PROPERTY(bool recommendedServerLoading READ recommendedServerLoading NOTIFY recommendedServerChanged)
    Q_PROPERTY(selu::Server freeServer READ freeServerOrEmpty NOTIFY freeServerChanged)
    Q_PROPERTY(bool freeServerLoading READ freeServerLoading NOTIFY freeServerChanged)
    // The server the next connect uses; never cleared by disconnecting.
    Q_PROPERTY(selu::Server selectedServer READ selectedServerOrEmpty WRITE selectServer NOTIFY selectedServerChanged)

public:
    ServerCatalogue(VPNService &vpn, ServerCacheService &cache, AccountView &account, QObject *parent = nullptr);
    ~ServerCatalogue() override;
    static std::unique_ptr<ServerCatalogue> create(StateContainer &container);

    AsyncCell<QList<Server>> &servers();
    AsyncCell<std::optional<Server>> &recommendedServer();
    // Empty for signed-in users; never fails (a failure reads as empty).
    AsyncCell<std::optional<Server>> &freeServer();
    ValueCell<std::optional<Server>> &selectedServer() noexcept { return m_selected; }

    Q_INVOKABLE void reloadServers() { servers().invalidate(); }
    Q_INVOKABLE void reloadRecommendedServer() { recommendedServer().invalidate(); }
    Q_INVOKABLE void reloadFreeServer() { freeServer().invalidate(); }
    // After a sign-in by token: the list and the recommendation depend on the entitlement.
    void reloadForNewAccount()
    {
        servers().invalidate();
        recommendedServer().invalidate();
    }
    // An invalid (default) server clears the selection.
    Q_INVOKABLE void selectServer(const selu::Server &server);

    [[nodiscard]] static QList<Server> availableOnly(const QList<Server> &servers);

Q_SIGNALS:
    void serversChanged();
    void recommendedServerChanged();
    void freeServerChanged();
    void selectedServerChanged();

private:
    QCoro::Task<QList<Server>> computeServers();
    QCoro::Task<std::optional<Server>> computeRecommended();
    QCoro::Task<std::optional<Server>> computeFree();

    QVariantList serversList();
    bool serversLoading() { return servers().isLoading(); }
    QString serversError() { return servers().errorText(); }
    Server recommendedServerOrEmpty();
    bool recommendedServerLoading() { return recommendedServer().isLoading(); }
    Server freeServerOrEmpty();
    bool freeServerLoading() { return freeServer().isLoading(); }
    Server selectedServerOrEmpty() const { return m_selected.get().value_or(Server{}); }

    VPNService &m_vpn;
    ServerCacheService &m_cache;
    AccountView &m_account;
    std::unique_ptr<AsyncCell<QList<Server>>> m_servers;
    std::unique_ptr<AsyncCell<std::optional<Server>>> m_recommended;
    std::unique_ptr<AsyncCell<std::optional<Server>>> m_free;
    ValueCell<std::optional<Server>> m_selected;
};

} // namespace selu
