#include "plan.h"

#include "json_read.h"

#include <QJsonArray>

#include <cmath>

namespace selu {

Plan Plan::fromJson(const QJsonObject &json)
{
    (void)json::requireInt(json, QStringLiteral("id"));
    (void)json::optionalString(json, QStringLiteral("description"));
    if (const auto features = json::optionalArray(json, QStringLiteral("features"))) {
        for (qsizetype i = 0; i < features->size(); ++i) {
            if (!features->at(i).isString())
                throw JsonTypeError(QStringLiteral("features[%1]").arg(i), QStringLiteral("string"), features->at(i));
        }
    }
    (void)json::optionalBool(json, QStringLiteral("is_active"), true);

    Plan plan;
    plan.name = json::requireString(json, QStringLiteral("name"));
    plan.code = json::requireString(json, QStringLiteral("code"));
    plan.price = json::requireNumber(json, QStringLiteral("price"));
    plan.currency = json::optionalString(json, QStringLiteral("currency")).value_or(plan.currency);
    plan.durationDays = json::optionalInt(json, QStringLiteral("duration_days"), plan.durationDays);
    plan.maxDevices = json::optionalInt(json, QStringLiteral("max_devices"), plan.maxDevices);
    return plan;
}

QString Plan::formattedPrice() const
{
    return currency + QLatin1Char(' ') + QString::number(static_cast<qint64>(std::llround(price)));
}

QString Plan::durationLabel() const
{
    switch (durationDays) {
    case 7:
        return QStringLiteral("Weekly");
    case 30:
        return QStringLiteral("Monthly");
    case 365:
        return QStringLiteral("Yearly");
    default:
        return QString::number(durationDays) + QStringLiteral(" days");
    }
}

} // namespace selu
