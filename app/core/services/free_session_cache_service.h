#pragma once

#include "core/models/cached_free_session.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace selu {

class PreferenceStore;
class StateContainer;

// Keeps the live free session on disk (one entry, "free_session_v1") so it
// can be brought back after a restart and keeps counting from its first start.
class FreeSessionCacheService final {
    Q_DISABLE_COPY_MOVE(FreeSessionCacheService)
public:
    static constexpr auto kKey = "free_session_v1";

    explicit FreeSessionCacheService(PreferenceStore &store);
    static std::unique_ptr<FreeSessionCacheService> create(StateContainer &container);

    // Replaces the entry. A failed write is logged: the session then only
    // cannot be restored after a restart.
    QCoro::Task<void> write(qint64 capMinutes, std::optional<QString> config, Server server, QString sessionToken,
                            QDateTime startedAt);
    // The cached session, or nothing. A damaged entry is removed and reads as nothing.
    QCoro::Task<std::optional<CachedFreeSession>> read();
    QCoro::Task<void> clear();

private:
    PreferenceStore &m_store;
};

} // namespace selu
