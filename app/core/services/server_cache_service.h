#pragma once

#include "core/models/server.h"

#include <QCoroTask>
#include <QList>

#include <memory>
#include <optional>

namespace selu {

class PreferenceStore;
class StateContainer;

// The last good server catalogue ("cached_servers_v1"), so the catalogue stays
// usable when the backend cannot be reached. Never fails: problems are logged.
class ServerCacheService final {
    Q_DISABLE_COPY_MOVE(ServerCacheService)
public:
    static constexpr auto kKey = "cached_servers_v1";

    explicit ServerCacheService(PreferenceStore &store);
    static std::unique_ptr<ServerCacheService> create(StateContainer &container);

    // The cached list in catalogue order, or nothing when absent or damaged
    // (a damaged entry stays until the next good catalogue replaces it).
    QCoro::Task<std::optional<QList<Server>>> read();
    QCoro::Task<void> write(QList<Server> servers);

private:
    PreferenceStore &m_store;
};

} // namespace selu
