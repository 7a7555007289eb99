#pragma once

#include "core/models/server.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace selu {

class ApiClient;
class StateContainer;

// A free session that the backend has just opened.
struct FreeConnectResult final {
    QString config;       // complete WireGuard configuration ([Interface] and [Peer])
    QString sessionToken; // the backend's handle of the session, needed to end it
    qint64 sessionCapMinutes = 90;

    friend bool operator==(const FreeConnectResult &, const FreeConnectResult &) = default;
};

// The server the backend assigns to a free user.
struct FreeServerResult final {
    Server server;

    friend bool operator==(const FreeServerResult &, const FreeServerResult &) = default;
};

// Thin layer over the backend's server, peer and free-session endpoints. It
// keeps no state, maps no errors and never retries: a failed request raises
// ApiClient's HttpError, an answer of the wrong shape raises JsonTypeError
// (one bad element fails a whole list). Operations are virtual so callers'
// tests can put a fake in the container.
class VPNService {
    Q_DISABLE_COPY_MOVE(VPNService)
public:
    // The free-session length when the backend names none.
    static constexpr qint64 kDefaultFreeCapMinutes = 90;

    explicit VPNService(ApiClient &api);
    virtual ~VPNService() = default;
    static std::unique_ptr<VPNService> create(StateContainer &container);

    // The premium catalogue, in the backend's order.
    virtual QCoro::Task<QList<Server>> getServers();
    // The free catalogue, in the backend's order.
    virtual QCoro::Task<QList<Server>> getFreeServers();
    // Nothing when the backend has no recommendation ("data" is null).
    virtual QCoro::Task<std::optional<Server>> getRecommendedServer();
    // The free tier's assigned server. The entitlement's cap is validated but
    // not used: the session cap decides which cap governs a session.
    virtual QCoro::Task<FreeServerResult> getFreeServer();

    virtual QCoro::Task<QList<Peer>> getPeers();
    // Always asks for a WireGuard peer; absent name or type are sent as null.
    virtual QCoro::Task<Peer> createPeer(std::optional<QString> deviceName, std::optional<QString> deviceType,
                                         qint64 serverId);
    // The configuration text exactly as sent, line breaks included.
    virtual QCoro::Task<QString> getWireGuardConfig(qint64 peerId);
    virtual QCoro::Task<void> deletePeer(qint64 peerId);

    // Opens a free session. "device_type" is left out of the body, not sent as
    // null, when no type is given. A missing or null cap gives 90 minutes.
    virtual QCoro::Task<FreeConnectResult> connectFree(QString deviceId, QString deviceName,
                                                       std::optional<QString> deviceType, qint64 serverId);
    virtual QCoro::Task<void> freeDisconnect(QString sessionToken);

private:
    ApiClient &m_api;
};

} // namespace selu
