/*
 * Presents the plans cell of the shared PlansNotifier to QML and opens the web pricing page.
 * Binding stores the notifier and forwards its changes as plansChanged(), on which loading,
 * failed, errorText and plans are all read again. Loading takes precedence over failure, and rows
 * appear only when neither applies.
 */
#include "purchase_controller.h"

#include "core/config/app_config.h"
#include "core/platform/url_launcher.h"
#include "core/providers/plans_notifier.h"
#include "core/providers/state_container.h"

#include <QLoggingCategory>
#include <QUrl>
#include <QVariantMap>

namespace selu {

namespace {
Q_LOGGING_CATEGORY(lcPurchase, "selu.purchase")
}

PurchaseController::PurchaseController(QObject *parent)
    : ContainerBound(parent)
{
}

void PurchaseController::attached(StateContainer &container)
{
    // Null until binding; the getters and retry() use it as their test for being bound.
    m_plans = &container.get<PlansNotifier>();
    connect(&m_plans->plans(), &Cell::changed, this, &PurchaseController::plansChanged);
    Q_EMIT plansChanged();
}

bool PurchaseController::loading() const
{
    // Being unbound counts as loading, so the screen starts in its waiting state rather than with
    // an empty list.
    return !m_plans || m_plans->plans().isLoading();
}

bool PurchaseController::failed() const
{
    // An error still held during a reload is not reported, so loading() and failed() are never
    // true together.
    return m_plans && !m_plans->plans().isLoading() && m_plans->plans().hasError();
}

QString PurchaseController::errorText() const
{
    if (!failed())
        return {};
    return QStringLiteral("Error loading plans: Exception: ") + m_plans->plans().errorText();
}

QVariantList PurchaseController::plans() const
{
    QVariantList rows;
    // A value still held during a reload or after an error is left out as well.
    if (!m_plans || loading() || failed() || !m_plans->plans().value())
        return rows;
    for (const Plan &plan : *m_plans->plans().value()) {
        rows << QVariantMap{{QStringLiteral("name"), plan.name},
                            {QStringLiteral("code"), plan.code},
                            {QStringLiteral("durationLabel"), plan.durationLabel()},
                            {QStringLiteral("devicesLabel"),
                             plan.durationLabel() + QStringLiteral(" - ") + QString::number(plan.maxDevices)
                                 + QStringLiteral(" devices")},
                            {QStringLiteral("formattedPrice"), plan.formattedPrice()},
                            {QStringLiteral("popular"), plan.isPopular()}};
    }
    return rows;
}

void PurchaseController::retry()
{
    if (m_plans)
        m_plans->plans().invalidate();
}

bool PurchaseController::openPurchasePage()
{
    // A call refused here returns false without purchasePageFailed(), so false alone does not mean
    // that the browser failed.
    if (!container() || m_opening)
        return false;
    m_opening = true;
    Q_EMIT openingChanged();
    // The launcher itself tries the platform's default opener once more.
    const bool opened = container()->get<UrlLauncher>().openExternal(QUrl(AppConfig::webBaseUrl() + QStringLiteral("/pricing")));
    // Cleared before the failure signal, so a handler of purchasePageFailed() finds the button
    // enabled and can try again.
    m_opening = false;
    Q_EMIT openingChanged();
    if (!opened)
        Q_EMIT purchasePageFailed();
    return opened;
}

} // namespace selu
