#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace selu {

class ApiClient;
class StateContainer;

// The backend's favourites endpoints. With a device id the anonymous
// (device-keyed) variant is used, without one the account's.
class FavouriteService final {
    Q_DISABLE_COPY_MOVE(FavouriteService)
public:
    explicit FavouriteService(ApiClient &api);
    static std::unique_ptr<FavouriteService> create(StateContainer &container);

    // The starred server ids in the backend's order; "data": null is none.
    QCoro::Task<QList<qint64>> list(std::optional<QString> deviceId);
    QCoro::Task<void> add(qint64 serverId, std::optional<QString> deviceId);
    QCoro::Task<void> remove(qint64 serverId, std::optional<QString> deviceId);
    // Moves the device's favourites into the signed-in account.
    QCoro::Task<void> merge(QString deviceId);

private:
    ApiClient &m_api;
};

} // namespace selu
