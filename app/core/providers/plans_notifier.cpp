#include "plans_notifier.h"

#include "core/services/payment_service.h"
#include "state_container.h"

namespace selu {

PlansNotifier::PlansNotifier(PaymentService &payments, QObject *parent)
    : QObject(parent)
    , m_payments(payments)
    , m_plans([this] { return load(); })
{
}

std::unique_ptr<PlansNotifier> PlansNotifier::create(StateContainer &container)
{
    return std::make_unique<PlansNotifier>(container.get<PaymentService>());
}

QCoro::Task<QList<Plan>> PlansNotifier::load()
{
    co_return co_await m_payments.getPlans();
}

} // namespace selu
