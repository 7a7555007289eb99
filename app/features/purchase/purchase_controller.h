#pragma once

#include "core/providers/container_bound.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace selu {

class PlansNotifier;
class StateContainer;

// The purchase screen's logic: the plans as the screen shows them, "Retry",
// and the web purchase page (opened in the browser, one retry; the button is
// disabled while it opens).
class PurchaseController : public selu::ContainerBound {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(PurchaseController)
    Q_PROPERTY(bool loading READ loading NOTIFY plansChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY plansChanged)
    // "Error loading plans: Exception: " and the load's message, when it failed.
    Q_PROPERTY(QString errorText READ errorText NOTIFY plansChanged)
    // One map per plan, in the backend's order: name, code, durationLabel,
    // devicesLabel ("Monthly - 3 devices"), formattedPrice, popular.
    Q_PROPERTY(QVariantList plans READ plans NOTIFY plansChanged)
    Q_PROPERTY(bool opening READ opening NOTIFY openingChanged)
public:
    explicit PurchaseController(QObject *parent = nullptr);

    [[nodiscard]] bool loading() const;
    [[nodiscard]] bool failed() const;
    [[nodiscard]] QString errorText() const;
    [[nodiscard]] QVariantList plans() const;
    [[nodiscard]] bool opening() const noexcept { return m_opening; }

    Q_INVOKABLE void retry();
    // "Purchase on Website"; false (and `purchasePageFailed`) when no browser took it.
    Q_INVOKABLE bool openPurchasePage();

Q_SIGNALS:
    void plansChanged();
    void openingChanged();
    void purchasePageFailed();

private:
    void attached(StateContainer &container) override;

    PlansNotifier *m_plans = nullptr;
    bool m_opening = false;
};

} // namespace selu
