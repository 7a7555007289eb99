#include "server_catalogue.h"

#include "account_view.h"
#include "core/services/server_cache_service.h"
#include "core/services/vpn_service.h"
#include "state_container.h"

#include <QPointer>

namespace selu {

namespace {
// The catalogue died while a request was out; its cell is gone too.
struct CatalogueGone : std::runtime_error {
    CatalogueGone()
        : std::runtime_error("server catalogue destroyed")
    {
    }
};
} // namespace

ServerCatalogue::ServerCatalogue(VPNService &vpn, ServerCacheService &cache, AccountView &account, QObject *parent)
    : QObject(parent)
    , m_vpn(vpn)
    , m_cache(cache)
    , m_account(account)
{
    QObject::connect(&m_selected, &Cell::changed, this, &ServerCatalogue::selectedServerChanged);
}

ServerCatalogue::~ServerCatalogue() = default;

std::unique_ptr<ServerCatalogue> ServerCatalogue::create(StateContainer &container)
{
    return std::make_unique<ServerCatalogue>(container.get<VPNService>(), container.get<ServerCacheService>(),
                                             container.get<AccountView>());
}

AsyncCell<QList<Server>> &ServerCatalogue::servers()
{
    if (!m_servers) {
        m_servers = std::make_unique<AsyncCell<QList<Server>>>([this] { return computeServers(); });
        m_servers->watch(&m_account);
        QObject::connect(m_servers.get(), &Cell::changed, this, &ServerCatalogue::serversChanged);
    }
    return *m_servers;
}

AsyncCell<std::optional<Server>> &ServerCatalogue::recommendedServer()
{
    if (!m_recommended) {
        m_recommended = std::make_unique<AsyncCell<std::optional<Server>>>([this] { return computeRecommended(); });
        QObject::connect(m_recommended.get(), &Cell::changed, this, &ServerCatalogue::recommendedServerChanged);
    }
    return *m_recommended;
}

AsyncCell<std::optional<Server>> &ServerCatalogue::freeServer()
{
    if (!m_free) {
        m_free = std::make_unique<AsyncCell<std::optional<Server>>>([this] { return computeFree(); });
        m_free->watch(&m_account);
        QObject::connect(m_free.get(), &Cell::changed, this, &ServerCatalogue::freeServerChanged);
    }
    return *m_free;
}

void ServerCatalogue::selectServer(const Server &server)
{
    m_selected.set(server.valid() ? std::optional<Server>(server) : std::nullopt);
}

QList<Server> ServerCatalogue::availableOnly(const QList<Server> &servers)
{
    QList<Server> kept;
    for (const Server &s : servers) {
        if (s.isAvailable())
            kept.append(s);
    }
    return kept;
}

QCoro::Task<QList<Server>> ServerCatalogue::computeServers()
{
    QPointer<ServerCatalogue> self(this);
    const bool signedIn = m_account.isSignedIn();
    std::exception_ptr failure;
    try {
        QList<Server> all;
        if (signedIn)
            all = co_await m_vpn.getServers();
        else
            all = co_await m_vpn.getFreeServers();
        if (!self)
            throw CatalogueGone();
        const QList<Server> kept = availableOnly(all);
        // An empty catalogue never replaces a useful cached one.
        if (!kept.isEmpty())
            (void)m_cache.write(kept); // detached; the cache logs its own failures
        co_return kept;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        std::rethrow_exception(failure);
    const auto cached = co_await m_cache.read();
    if (!self)
        throw CatalogueGone();
    if (cached && !cached->isEmpty())
        co_return availableOnly(*cached);
    std::rethrow_exception(failure);
}

QCoro::Task<std::optional<Server>> ServerCatalogue::computeRecommended()
{
    const std::optional<Server> server = co_await m_vpn.getRecommendedServer();
    if (server && server->isAvailable())
        co_return server;
    co_return std::nullopt;
}

QCoro::Task<std::optional<Server>> ServerCatalogue::computeFree()
{
    if (m_account.isSignedIn())
        co_return std::nullopt;
    try {
        const FreeServerResult result = co_await m_vpn.getFreeServer();
        if (result.server.isAvailable())
            co_return result.server;
    } catch (...) {
        // The free server is a suggestion; without it the screens ask the user to pick.
    }
    co_return std::nullopt;
}

QVariantList ServerCatalogue::serversList()
{
    QVariantList list;
    if (const auto &value = servers().value()) {
        for (const Server &s : *value)
            list.append(QVariant::fromValue(s));
    }
    return list;
}

Server ServerCatalogue::recommendedServerOrEmpty()
{
    const auto &value = recommendedServer().value();
    return value && *value ? **value : Server{};
}

Server ServerCatalogue::freeServerOrEmpty()
{
    const auto &value = freeServer().value();
    return value && *value ? **value : Server{};
}

} // namespace selu
