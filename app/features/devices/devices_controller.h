#pragma once

#include "core/providers/container_bound.h"
#include "core/models/server.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace selu {

class StateContainer;

// The devices screen's logic: which of its states shows (from the account
// state and the account's peers), the rows and the details sheet's figures,
// removal, and whether to invite the user to upgrade.
class DevicesController : public selu::ContainerBound {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(DevicesController)
    // "loading", "gate" (not signed in), "error", "empty" or "list".
    Q_PROPERTY(QString view READ view NOTIFY changed)
    // Maps: id, name ("Unknown Device" when it has none), iconKey (a name in
    // Icons), isActive, protocol (upper-cased), dataUsed ("0 B" when none),
    // server (the city, or "N/A").
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    // Signed in on a plan other than "premium".
    Q_PROPERTY(bool showUpgrade READ showUpgrade NOTIFY changed)
    Q_PROPERTY(QUrl dashboardUrl READ dashboardUrl CONSTANT)
public:
    explicit DevicesController(QObject *parent = nullptr);

    [[nodiscard]] QString view() const;
    [[nodiscard]] QVariantList devices() const;
    [[nodiscard]] bool showUpgrade() const;
    [[nodiscard]] static QUrl dashboardUrl();

    // "Retry" and pull-down: loads the peers again.
    Q_INVOKABLE void reload();
    // The user confirmed removing this device. Ignored while that device's
    // removal is in flight: its row stays until the list reloads, and asking
    // again would only earn a refusal for a device already gone.
    Q_INVOKABLE void remove(qint64 peerId);
    // The removal itself, exposed for tests.
    QCoro::Task<void> removeDevice(qint64 peerId);

Q_SIGNALS:
    void changed();
    // The snack bar's text for a refused removal.
    void removeFailed(const QString &message);

private:
    void attached(StateContainer &container) override;
    // Devices whose removal is in flight.
    QSet<qint64> m_removing;
};

} // namespace selu
