#pragma once

#include "core/models/account.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <exception>

namespace selu {

class StateContainer;

// What the token screens and their device-limit dialog show for a failure:
// the account service's message, else the failure's own text.
[[nodiscard]] QString tokenFailureText(std::exception_ptr failure);

// The device-limit dialog's logic: the token's devices, their removal, and
// the hand-back to the token screen once a device is gone. One belongs to
// each token screen; the dialog shows while `open` is true.
class DeviceLimitController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Belongs to a token screen")
    Q_DISABLE_COPY_MOVE(DeviceLimitController)
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    // The token whose devices are listed: the one whose activation was refused.
    Q_PROPERTY(QString token READ token NOTIFY openChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // A failure to list or remove; it takes the list's place.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // Maps: id, name ("Unknown Device" when it has none), deviceType, iconKey
    // (a name in Icons), isActive, serverName.
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    Q_PROPERTY(int maxDevices READ maxDevices NOTIFY changed)
    Q_PROPERTY(QString limitText READ limitText NOTIFY changed)
    // The devices whose removal is in flight (ids), each asked for once.
    Q_PROPERTY(QVariantList removingIds READ removingIdList NOTIFY changed)
public:
    explicit DeviceLimitController(QObject *parent = nullptr);

    void setContainer(StateContainer *container) { m_container = container; }

    [[nodiscard]] bool isOpen() const noexcept { return m_open; }
    [[nodiscard]] const QString &token() const noexcept { return m_token; }
    [[nodiscard]] bool loading() const noexcept { return m_loading; }
    [[nodiscard]] const QString &errorText() const noexcept { return m_error; }
    [[nodiscard]] QVariantList devices() const;
    [[nodiscard]] const QList<TokenDevice> &deviceList() const noexcept { return m_devices; }
    [[nodiscard]] int maxDevices() const noexcept { return static_cast<int>(m_max); }
    [[nodiscard]] QString limitText() const { return limitTextFor(m_max); }
    [[nodiscard]] QVariantList removingIdList() const;
    [[nodiscard]] bool isRemoving(qint64 deviceId) const { return m_removing.contains(deviceId); }

    // Opens over the token screen for `token` and loads its devices.
    void openFor(const QString &token);
    // "Cancel" and Esc: closes and nothing else.
    Q_INVOKABLE void cancel();
    // The user confirmed removing this device. A device whose removal is
    // already in flight is not asked for again.
    Q_INVOKABLE void remove(qint64 deviceId);

    // Exposed for tests; the dialog starts them through openFor() and remove().
    QCoro::Task<void> load();
    QCoro::Task<void> removeDevice(qint64 deviceId);

    [[nodiscard]] static QString limitTextFor(qint64 maxDevices);

Q_SIGNALS:
    void openChanged();
    void changed();
    // A device was removed while the dialog was open; the screen activates again.
    void deviceRemoved();

private:
    void setOpen(bool open);

    StateContainer *m_container = nullptr;
    bool m_open = false;
    // Counts openings, so an answer meant for an earlier one lands nowhere.
    quint64 m_opening = 0;
    QString m_token;
    bool m_loading = true;
    QString m_error;
    QList<TokenDevice> m_devices;
    qint64 m_max = 1;
    QSet<qint64> m_removing;
};

} // namespace selu
