/*
 * Drives the device-limit dialog: openFor() takes a token, resets the state and starts load(), and
 * remove() starts a removal with the same token. Both requests run as detached coroutines that may
 * finish after the dialog was closed, reopened or destroyed. m_opening guards against that:
 * openFor(), cancel() and a successful removal raise it, and a coroutine that finds another number
 * than it started with leaves the state alone. A successful removal closes the dialog and emits
 * deviceRemoved().
 */
#include "device_limit_controller.h"

#include "core/models/auth_exception.h"
#include "core/models/device_labels.h"
#include "core/providers/state_container.h"
#include "core/services/auth_service.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDeviceLimit, "selu.activation.devices")

namespace selu {

// Needs a non-null exception_ptr, since rethrowing a null one is undefined. AuthException is tried
// first so that its message() is used rather than what().
QString tokenFailureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthException &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

DeviceLimitController::DeviceLimitController(QObject *parent)
    : QObject(parent)
{
}

QString DeviceLimitController::limitTextFor(qint64 maxDevices)
{
    // 1 gives "1 device", 3 gives "3 devices".
    return QStringLiteral("Your plan allows %1 device%2. Remove a device to continue.")
        .arg(maxDevices)
        .arg(maxDevices >= 2 ? QStringLiteral("s") : QString());
}

QVariantList DeviceLimitController::devices() const
{
    QVariantList out;
    for (const TokenDevice &d : m_devices) {
        out.append(QVariantMap{
            {QStringLiteral("id"), d.id},
            {QStringLiteral("name"), DeviceLabels::name(d.deviceName)},
            {QStringLiteral("deviceType"), d.deviceType.value_or(QString())},
            // The dialog tells an Android phone from an iPhone by the robot.
            {QStringLiteral("iconKey"),
             DeviceLabels::iconKey(d.deviceType, QStringLiteral("android"), QStringLiteral("phone"))},
            {QStringLiteral("isActive"), d.isActive},
            {QStringLiteral("serverName"), d.serverName.value_or(QString())},
        });
    }
    return out;
}

QVariantList DeviceLimitController::removingIdList() const
{
    QVariantList out;
    // Walking the devices rather than the set gives the ids in row order and leaves out an id that
    // has no row.
    for (const TokenDevice &d : m_devices) {
        if (m_removing.contains(d.id))
            out.append(d.id);
    }
    return out;
}

void DeviceLimitController::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    Q_EMIT openChanged();
}

void DeviceLimitController::openFor(const QString &token)
{
    // Raised before anything else changes, so an answer for the previous token cannot land in the
    // new list.
    ++m_opening;
    m_token = token;
    m_devices.clear();
    m_max = 1;
    m_removing.clear();
    m_error.clear();
    m_loading = true;
    Q_EMIT changed();
    if (m_open)
        Q_EMIT openChanged(); // a new token while it stayed open
    else
        setOpen(true);
    // Detached: load() catches everything.
    (void)load();
}

void DeviceLimitController::cancel()
{
    // The request is not aborted; its late answer is ignored because the number has moved on.
    ++m_opening;
    setOpen(false);
}

QCoro::Task<void> DeviceLimitController::load()
{
    if (!m_container)
        co_return;
    // Lives in the coroutine frame and turns null if the controller is destroyed during the wait.
    QPointer<DeviceLimitController> self(this);
    const quint64 opening = m_opening;
    m_loading = true;
    m_error.clear();
    Q_EMIT changed();
    // The exception is only stored here, so that a failure from an outdated opening is dropped by
    // the check below instead of showing an error.
    std::exception_ptr failure;
    DevicesResult result;
    try {
        result = co_await m_container->get<AuthService>().getDevicesByToken(m_token);
    } catch (...) {
        failure = std::current_exception();
    }
    // self must be tested first, because m_opening is a member and cannot be read once the object
    // is gone.
    if (!self || opening != m_opening)
        co_return;
    if (failure) {
        m_error = tokenFailureText(failure);
        qCDebug(lcDeviceLimit).noquote() << "DeviceLimit: list failed:" << m_error;
    } else {
        m_devices = result.devices;
        m_max = result.maxDevices;
    }
    m_loading = false;
    Q_EMIT changed();
}

void DeviceLimitController::remove(qint64 deviceId)
{
    if (!m_open || m_removing.contains(deviceId))
        return;
    // Detached: removeDevice() catches everything.
    (void)removeDevice(deviceId);
}

QCoro::Task<void> DeviceLimitController::removeDevice(qint64 deviceId)
{
    if (!m_container)
        co_return;
    QPointer<DeviceLimitController> self(this);
    const quint64 opening = m_opening;
    // Each removal keeps its own mark: a second one leaves the first row's
    // progress ring in place, so the first device cannot be asked for twice.
    m_removing.insert(deviceId);
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        co_await m_container->get<AuthService>().removeDeviceByToken(m_token, deviceId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || opening != m_opening)
        co_return;
    if (failure) {
        // Only this row's mark goes: other removals may still be running, and the dialog stays
        // open for another try.
        m_removing.remove(deviceId);
        m_error = tokenFailureText(failure);
        qCDebug(lcDeviceLimit).noquote() << "DeviceLimit: removal failed:" << m_error;
        Q_EMIT changed();
        co_return;
    }
    m_removing.clear();
    // Drops the outcome of other removals still in flight. If two start under opening 4 and the
    // first succeeds, the number becomes 5 and the second ends without a signal, so
    // deviceRemoved() is emitted once.
    ++m_opening;
    setOpen(false);
    Q_EMIT changed();
    // Comes last, so listeners find the dialog closed and the marks cleared, and may call
    // openFor() again.
    Q_EMIT deviceRemoved();
}

} // namespace selu
