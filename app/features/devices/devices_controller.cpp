#include "devices_controller.h"

#include "core/config/app_config.h"
#include "core/models/device_labels.h"
#include "core/models/plan_tier.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/state_container.h"
#include "core/services/http_error.h"
#include "account_peers.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcDevices, "selu.devices")

namespace selu {

DevicesController::DevicesController(QObject *parent)
    : ContainerBound(parent)
{
}

void DevicesController::attached(StateContainer &container)
{
    connect(&container.get<AuthStateNotifier>(), &Cell::changed, this, &DevicesController::changed);
    auto &peers = container.get<AccountPeers>();
    connect(&peers, &AccountPeers::changed, this, &DevicesController::changed);
    (void)peers.cell(); // loads on first use
    Q_EMIT changed();
}

QString DevicesController::view() const
{
    if (!container())
        return QStringLiteral("loading");
    auto &auth = container()->get<AuthStateNotifier>();
    if (!auth.hasValue())
        return auth.hasError() && !auth.isLoading() ? QStringLiteral("gate") : QStringLiteral("loading");
    if (!auth.isAuthenticated())
        return QStringLiteral("gate");
    auto &peers = container()->get<AccountPeers>().cell();
    const bool empty = !peers.value() || peers.value()->isEmpty();
    // While reloading, a list already on screen stays; an empty one waits.
    if (peers.isLoading())
        return empty ? QStringLiteral("loading") : QStringLiteral("list");
    if (peers.hasError())
        return QStringLiteral("error");
    return empty ? QStringLiteral("empty") : QStringLiteral("list");
}

QVariantList DevicesController::devices() const
{
    QVariantList out;
    if (!container())
        return out;
    const auto &value = container()->get<AccountPeers>().cell().value();
    if (!value)
        return out;
    for (const Peer &peer : *value) {
        const bool hasCity = peer.server && !peer.server->city.isEmpty();
        const bool hasData = peer.totalDataTransferred && !peer.totalDataTransferred->isEmpty();
        out.append(QVariantMap{
            {QStringLiteral("id"), peer.id},
            {QStringLiteral("name"), DeviceLabels::name(peer.deviceName)},
            {QStringLiteral("iconKey"),
             DeviceLabels::iconKey(peer.deviceType, QStringLiteral("phone"), QStringLiteral("iphone"))},
            {QStringLiteral("isActive"), peer.isActive},
            {QStringLiteral("protocol"), peer.protocol.toUpper()},
            {QStringLiteral("dataUsed"), hasData ? *peer.totalDataTransferred : QStringLiteral("0 B")},
            {QStringLiteral("server"), hasCity ? peer.server->city : QStringLiteral("N/A")},
        });
    }
    return out;
}

bool DevicesController::showUpgrade() const
{
    if (!container())
        return false;
    const auto &value = container()->get<AuthStateNotifier>().value();
    if (!value || !value->isAuthenticated)
        return false;
    return PlanTier::fromString(value->plan) != PlanTier::Premium;
}

QUrl DevicesController::dashboardUrl()
{
    return QUrl(ApiConfig::dashboardUrl());
}

void DevicesController::reload()
{
    if (container())
        container()->get<AccountPeers>().refresh();
}

void DevicesController::remove(qint64 peerId)
{
    if (!container())
        return;
    // Detached: removeDevice catches everything.
    (void)removeDevice(peerId);
}

QCoro::Task<void> DevicesController::removeDevice(qint64 peerId)
{
    if (!container() || m_removing.contains(peerId))
        co_return;
    QPointer<DevicesController> self(this);
    m_removing.insert(peerId);
    std::optional<QString> failure;
    try {
        co_await container()->get<AccountPeers>().removePeer(peerId);
    } catch (const HttpError &e) {
        // The backend's own words say more than the request that failed.
        failure = e.bodyMessage().isEmpty() ? QString::fromUtf8(e.what()) : e.bodyMessage();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    if (!self)
        co_return;
    m_removing.remove(peerId);
    if (!failure)
        co_return;
    qCDebug(lcDevices).noquote() << "Devices: removal failed:" << *failure;
    Q_EMIT removeFailed(QStringLiteral("Failed to remove device: ") + *failure);
}

} // namespace selu
