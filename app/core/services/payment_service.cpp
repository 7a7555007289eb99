#include "payment_service.h"

#include "api_client.h"
#include "core/models/json_read.h"
#include "core/providers/state_container.h"

#include <QJsonArray>

namespace selu {

PaymentService::PaymentService(ApiClient &api)
    : m_api(api)
{
}

std::unique_ptr<PaymentService> PaymentService::create(StateContainer &container)
{
    return std::make_unique<PaymentService>(container.get<ApiClient>());
}

QCoro::Task<QList<Plan>> PaymentService::getPlans()
{
    QString failure;
    QList<Plan> plans;
    try {
        const QJsonObject body = co_await m_api.get(QStringLiteral("/plans"));
        QJsonValue data = body.value(QStringLiteral("data"));
        if (data.isUndefined() || data.isNull())
            data = body; // then fails below, as an object is no list
        if (!data.isArray())
            throw JsonTypeError(QStringLiteral("data"), QStringLiteral("array"), data);
        const QJsonArray list = data.toArray();
        for (qsizetype i = 0; i < list.size(); ++i)
            plans << Plan::fromJson(json::objectAt(list, i, QStringLiteral("data")));
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isNull())
        throw PlansError((QStringLiteral("Failed to load plans: ") + failure).toStdString());
    co_return plans;
}

} // namespace selu
