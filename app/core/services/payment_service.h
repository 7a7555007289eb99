#pragma once

#include "core/models/plan.h"

#include <QCoroTask>
#include <QList>

#include <memory>
#include <stdexcept>

namespace selu {

class ApiClient;
class StateContainer;

// The plans could not be loaded; the message starts "Failed to load plans: ".
class PlansError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The purchasable plans, from the backend. Buying happens on the web site.
class PaymentService {
    Q_DISABLE_COPY_MOVE(PaymentService)
public:
    explicit PaymentService(ApiClient &api);
    virtual ~PaymentService() = default;
    static std::unique_ptr<PaymentService> create(StateContainer &container);

    // The plans in the backend's order; throws PlansError on any failure.
    QCoro::Task<QList<Plan>> getPlans();

private:
    ApiClient &m_api;
};

} // namespace selu
