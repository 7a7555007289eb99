#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>

namespace selu {

// Free (ad-supported, capped sessions, free catalogue) or premium.
class PlanTier final {
    Q_GADGET
public:
    enum Value { Free, Premium };
    Q_ENUM(Value)

    constexpr PlanTier(Value value = Free) noexcept // NOLINT: converts like the enum it wraps
        : m_value(value)
    {
    }
    constexpr operator Value() const noexcept { return m_value; }

    // "premium" in any letter case is premium; everything else, untrimmed, is free.
    [[nodiscard]] static PlanTier fromString(const std::optional<QString> &plan);
    // The tier in force at `now`: premium only for a premium plan that is not
    // marked expired and whose expiry, if any, is not before `now`.
    [[nodiscard]] static PlanTier effective(bool expired, const std::optional<QString> &plan,
                                            const std::optional<QDateTime> &expiry, const QDateTime &now);

    // "free" or "premium".
    [[nodiscard]] QString toString() const;

private:
    Value m_value;
};

// The last plan seen from the backend, kept between runs so the tier has an
// answer while the account is being read.
struct CachedPlan final {
    QString plan;
    std::optional<QDateTime> expiresAt;

    friend bool operator==(const CachedPlan &, const CachedPlan &) = default;
};

} // namespace selu

Q_DECLARE_METATYPE(selu::PlanTier)
