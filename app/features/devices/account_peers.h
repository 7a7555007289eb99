#pragma once

#include "core/models/server.h"
#include "core/providers/cells.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <memory>

namespace selu {

class AccountView;
class ConnectionNotifier;
class StateContainer;
class VPNService;

// The account's peers (the WireGuard peers of its devices), which only the
// devices screen shows. Loaded on first use; emptied at once when the
// signed-in account changes (then reloaded); never asked for while signed
// out; reloaded when a connect created a peer for this device.
class AccountPeers final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountPeers)

public:
    AccountPeers(VPNService &vpn, AccountView &account, ConnectionNotifier &connection, QObject *parent = nullptr);
    ~AccountPeers() override;
    static std::unique_ptr<AccountPeers> create(StateContainer &container);

    // The list as a cell; it starts loading on first use.
    AsyncCell<QList<Peer>> &cell();
    void refresh();
    // Deletes one of the account's peers, then reloads the list. A live
    // account connection through that peer is taken down as well: the
    // backend no longer carries its traffic. The backend's refusal is raised.
    QCoro::Task<void> removePeer(qint64 peerId);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<QList<Peer>> load();
    void onAccountChanged();

    VPNService &m_vpn;
    AccountView &m_account;
    ConnectionNotifier &m_connection;
    std::unique_ptr<AsyncCell<QList<Peer>>> m_cell;
};

} // namespace selu
