#pragma once

#include "core/providers/container_bound.h"
#include "core/models/server.h"

#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace selu {

class StateContainer;

// The quick-connect countries, in the order the strip shows them.
inline const QStringList kQuickConnectCountries{QStringLiteral("US"), QStringLiteral("GB"), QStringLiteral("DE"),
                                                QStringLiteral("JP"), QStringLiteral("SG")};

// One ready server per quick-connect country: the one with the lowest load
// (the first in catalogue order on a tie), matching codes in any letter case;
// a country without servers is skipped.
[[nodiscard]] QList<Server> quickConnectServers(const QList<Server> &servers);

// How many of a chip's four signal bars are lit: 4 − load/25, kept within
// 1..4 and rounded to the nearest whole bar (halves away from zero).
[[nodiscard]] int litSignalBars(double loadPercent);

// The connection details sheet's logic: the quick-connect chips, a chip's
// press, and the locked rows' way to the upgrade page.
class ConnectionDetailsController : public selu::ContainerBound {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(ConnectionDetailsController)
    // One map per chip: server (selu::Server), countryCode, countryName, flag,
    // city, litBars, qualityColor, selected. Empty while the list loads or failed.
    Q_PROPERTY(QVariantList quickConnect READ quickConnect NOTIFY quickConnectChanged)

public:
    explicit ConnectionDetailsController(QObject *parent = nullptr);

    [[nodiscard]] const QVariantList &quickConnect() const noexcept { return m_chips; }
    [[nodiscard]] const QList<Server> &quickConnectList() const noexcept { return m_servers; }

    // A chip: its server becomes the selected one; then, connected to another
    // server, the connection switches to it; otherwise the connection toggles.
    Q_INVOKABLE void pressChip(int index);
    // Opens the upgrade page in the browser; false when nothing could open it.
    Q_INVOKABLE bool openUpgradePage();

Q_SIGNALS:
    void quickConnectChanged();

private:
    void attached(StateContainer &container) override;

    void rebuild();

    QList<Server> m_servers;
    QVariantList m_chips;
};

} // namespace selu
