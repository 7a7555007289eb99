#pragma once

#include "core/models/plan_tier.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace selu {

class PreferenceStore;
class StateContainer;

// The preference file could not be written (the value is still kept for this run).
class PlanCacheError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Keeps the last plan seen from the backend on the device, so the plan tier
// has an answer while the account is being read or after a failed attempt.
class PlanCacheService {
    Q_DISABLE_COPY_MOVE(PlanCacheService)
public:
    static constexpr auto kPlanKey = "cached_plan";
    static constexpr auto kExpiryKey = "cached_plan_expires_at";

    explicit PlanCacheService(PreferenceStore &store);
    virtual ~PlanCacheService() = default;
    static std::unique_ptr<PlanCacheService> create(StateContainer &container);

    // Nothing when no plan is stored; a missing or malformed expiry reads as none.
    [[nodiscard]] std::optional<CachedPlan> read() const;
    // Stores both keys (the expiry key removed when there is no expiry).
    // Raises PlanCacheError when the file could not be written.
    void write(const QString &plan, const std::optional<QDateTime> &expiry);
    // Removes both keys; raises PlanCacheError when the file could not be written.
    void clear();

private:
    PreferenceStore &m_store;
};

} // namespace selu
