#pragma once

#include "cells.h"
#include "core/models/plan.h"

#include <QList>
#include <QObject>

#include <memory>

namespace selu {

class PaymentService;
class StateContainer;

// The `plans` cell: the purchasable plans, loaded on first use and again
// whenever the purchase screen asks (its "Retry"). Nothing is cached.
class PlansNotifier final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlansNotifier)
public:
    explicit PlansNotifier(PaymentService &payments, QObject *parent = nullptr);
    static std::unique_ptr<PlansNotifier> create(StateContainer &container);

    [[nodiscard]] AsyncCell<QList<Plan>> &plans() noexcept { return m_plans; }

private:
    QCoro::Task<QList<Plan>> load();

    PaymentService &m_payments;
    AsyncCell<QList<Plan>> m_plans;
};

} // namespace selu
