#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace selu::devbackend {

// The live WireGuard interface that issued peers are registered on, driven
// through the `wg` tool. Every value reaches `wg` as one argument of an
// argument list; no shell is involved.
class WireGuardInterface final {
public:
    explicit WireGuardInterface(QString name);

    [[nodiscard]] const QString &name() const { return m_name; }

    // All throw std::runtime_error with `wg`'s own complaint.
    [[nodiscard]] QString publicKey() const;
    void addPeer(const QString &publicKey, const QString &address) const;
    void removePeer(const QString &publicKey) const;

    struct PeerStats {
        qint64 rxBytes = 0;
        qint64 txBytes = 0;
        qint64 latestHandshake = 0; // seconds since the epoch, 0 for never
    };
    // Never throws: an unreadable interface gives no figures.
    [[nodiscard]] QHash<QString, PeerStats> stats() const;

private:
    QString run(const QStringList &arguments) const;

    QString m_name;
};

} // namespace selu::devbackend
