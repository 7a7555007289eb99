#pragma once

#include <QObject>

namespace selu {

// Says that the way out of this computer changed under the app's network
// users: a tunnel came up or went (or moved). A connection kept open from
// before leads nowhere then (its source address is the tunnel's that is gone,
// or the physical link's that the tunnel no longer lets through), so each
// user drops its idle connections and opens new ones.
class NetworkPath final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkPath)
public:
    static NetworkPath &instance();
    void announceChange() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    NetworkPath() = default;
};

} // namespace selu
