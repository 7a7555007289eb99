#pragma once

#include "remote_ad_config.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace selu {

class ApiClient;
class PreferenceStore;
class StateContainer;

// The ad configuration, cache first: a run uses the copy an earlier run
// stored (or the built-in defaults) and refreshes the stored copy in the
// background for the next run. Nothing here fails a caller.
class AdConfigService final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AdConfigService)
public:
    static constexpr auto kCacheKey = "ad_config_cache_v1";

    AdConfigService(ApiClient &api, PreferenceStore &store, QObject *parent = nullptr);
    static std::unique_ptr<AdConfigService> create(StateContainer &container);

    // The stored record, or the defaults; starts one refresh without waiting for it.
    QCoro::Task<RemoteAdConfig> loadAndRefresh();
    // The stored record, if one can be read.
    [[nodiscard]] std::optional<RemoteAdConfig> readStored() const;
    // Fetches the backend's configuration and stores it for the next run.
    QCoro::Task<void> refresh();

Q_SIGNALS:
    // A refresh ended, whatever its outcome.
    void refreshFinished();

private:
    ApiClient &m_api;
    PreferenceStore &m_store;
};

} // namespace selu
