#include "account_peers.h"

#include "core/providers/account_view.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/state_container.h"
#include "core/services/vpn_service.h"

#include <QPointer>

namespace selu {

AccountPeers::AccountPeers(VPNService &vpn, AccountView &account, ConnectionNotifier &connection, QObject *parent)
    : QObject(parent)
    , m_vpn(vpn)
    , m_account(account)
    , m_connection(connection)
{
    // The devices screen shows a peer that a connect created.
    QObject::connect(&m_connection, &ConnectionNotifier::accountPeerCreated, this, [this] {
        if (m_cell)
            m_cell->invalidate();
    });
}

AccountPeers::~AccountPeers() = default;

std::unique_ptr<AccountPeers> AccountPeers::create(StateContainer &container)
{
    return std::make_unique<AccountPeers>(container.get<VPNService>(), container.get<AccountView>(),
                                          container.get<ConnectionNotifier>());
}

AsyncCell<QList<Peer>> &AccountPeers::cell()
{
    if (!m_cell) {
        m_cell = std::make_unique<AsyncCell<QList<Peer>>>([this] { return load(); });
        QObject::connect(m_cell.get(), &Cell::changed, this, &AccountPeers::changed);
        QObject::connect(&m_account, &Cell::changed, m_cell.get(), [this] { onAccountChanged(); });
    }
    return *m_cell;
}

void AccountPeers::refresh()
{
    cell().invalidate();
}

QCoro::Task<QList<Peer>> AccountPeers::load()
{
    // Signed out there is no list: asking would only keep the refusal as one.
    if (!m_account.isSignedIn())
        co_return QList<Peer>{};
    co_return co_await m_vpn.getPeers();
}

void AccountPeers::onAccountChanged()
{
    // Another account's devices must never show, not even while reloading.
    m_cell->setValue({});
    if (m_account.isSignedIn())
        m_cell->invalidate();
}

QCoro::Task<void> AccountPeers::removePeer(qint64 peerId)
{
    QPointer<AccountPeers> self(this);
    co_await m_vpn.deletePeer(peerId);
    if (!self)
        co_return;
    if (m_connection.livePeerId() == peerId)
        (void)m_connection.disconnectAsync(); // detached; never fails
    cell().invalidate();
}

} // namespace selu
