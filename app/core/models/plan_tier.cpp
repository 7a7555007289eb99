#include "plan_tier.h"

namespace selu {

PlanTier PlanTier::fromString(const std::optional<QString> &plan)
{
    if (!plan)
        return Free;
    return plan->toLower() == QLatin1String("premium") ? Premium : Free;
}

PlanTier PlanTier::effective(bool expired, const std::optional<QString> &plan,
                             const std::optional<QDateTime> &expiry, const QDateTime &now)
{
    if (fromString(plan) != Premium || expired)
        return Free;
    if (!expiry)
        return Premium;
    // Instants, not wall-clock texts: an offset in the stored expiry changes nothing.
    return expiry->toMSecsSinceEpoch() < now.toMSecsSinceEpoch() ? Free : Premium;
}

QString PlanTier::toString() const
{
    return m_value == Premium ? QStringLiteral("premium") : QStringLiteral("free");
}

} // namespace selu
