#pragma once

#include "core/models/server.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QJSEngine;
class QQmlEngine;

namespace selu {

// The statistics screen's session rows for the server shown; each "—"
// without a server.
// "Nairobi (KE)": the city and the upper-cased country code.
[[nodiscard]] QString statsServerText(const std::optional<Server> &server);
// The load with no digits after the point, halves away from zero: "38%".
[[nodiscard]] QString statsLoadText(const std::optional<Server> &server);
// The public address, or the host name when there is none.
[[nodiscard]] QString statsAddressText(const std::optional<Server> &server);

// The same texts for QML, which hands over a selu::Server whose `valid` is
// false for none.
class StatsFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(StatsFormat)
public:
    static StatsFormat *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE static QString serverText(const selu::Server &server) { return statsServerText(orNone(server)); }
    Q_INVOKABLE static QString loadText(const selu::Server &server) { return statsLoadText(orNone(server)); }
    Q_INVOKABLE static QString addressText(const selu::Server &server) { return statsAddressText(orNone(server)); }

private:
    StatsFormat() = default;
    static std::optional<Server> orNone(const Server &server)
    {
        return server.valid() ? std::optional<Server>(server) : std::nullopt;
    }
};

} // namespace selu
