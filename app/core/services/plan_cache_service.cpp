#include "plan_cache_service.h"

#include "core/models/json_read.h"
#include "core/platform/preference_store.h"
#include "core/providers/state_container.h"

namespace selu {

PlanCacheService::PlanCacheService(PreferenceStore &store)
    : m_store(store)
{
}

std::unique_ptr<PlanCacheService> PlanCacheService::create(StateContainer &container)
{
    return std::make_unique<PlanCacheService>(container.get<PreferenceStore>());
}

std::optional<CachedPlan> PlanCacheService::read() const
{
    const auto plan = m_store.getString(QString::fromLatin1(kPlanKey));
    if (!plan)
        return std::nullopt;
    CachedPlan cached{*plan, std::nullopt};
    if (const auto expiry = m_store.getString(QString::fromLatin1(kExpiryKey)))
        cached.expiresAt = json::parseIsoDateTime(*expiry);
    return cached;
}

void PlanCacheService::write(const QString &plan, const std::optional<QDateTime> &expiry)
{
    bool ok = m_store.setString(QString::fromLatin1(kPlanKey), plan);
    if (expiry)
        ok = m_store.setString(QString::fromLatin1(kExpiryKey), expiry->toString(Qt::ISODateWithMs)) && ok;
    else
        ok = m_store.remove(QString::fromLatin1(kExpiryKey)) && ok;
    if (!ok)
        throw PlanCacheError("PlanCacheService: write failed");
}

void PlanCacheService::clear()
{
    bool ok = m_store.remove(QString::fromLatin1(kPlanKey));
    ok = m_store.remove(QString::fromLatin1(kExpiryKey)) && ok;
    if (!ok)
        throw PlanCacheError("PlanCacheService: clear failed");
}

} // namespace selu
