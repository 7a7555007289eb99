#include "servers_controller.h"

#include "core/providers/connection_notifier.h"
#include "core/providers/favourites_notifier.h"
#include "core/providers/server_catalogue.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcServers, "selu.servers")

namespace selu {

ServersController::ServersController(QObject *parent)
    : ContainerBound(parent)
{
}

void ServersController::attached(StateContainer &container)
{
    auto &catalogue = container.get<ServerCatalogue>();
    auto &favourites = container.get<FavouritesNotifier>();
    connect(&catalogue, &ServerCatalogue::serversChanged, this, &ServersController::rebuild);
    connect(&catalogue, &ServerCatalogue::selectedServerChanged, this, &ServersController::rebuild);
    connect(&favourites, &FavouritesNotifier::favouritesChanged, this, &ServersController::rebuild);
    // Reading the cells starts their loading.
    (void)catalogue.servers();
    (void)favourites.favourites();
    rebuild();
}

void ServersController::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    const QString query = normaliseServerQuery(text);
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    rebuild();
}

void ServersController::setEmbedded(bool embedded)
{
    if (embedded == m_embedded)
        return;
    m_embedded = embedded;
    Q_EMIT embeddedChanged();
}

void ServersController::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void ServersController::rebuild()
{
    if (!container())
        return;
    auto &cell = container()->get<ServerCatalogue>().servers();
    // A failure wins over an older list; a reload keeps showing the list it replaces.
    if (cell.hasError() && !cell.isLoading()) {
        m_model.setRows({});
        setStatus(QStringLiteral("failed"));
        return;
    }
    if (!cell.hasValue()) {
        m_model.setRows({});
        setStatus(QStringLiteral("loading"));
        return;
    }
    const QList<Server> &all = *cell.value();
    if (all.isEmpty()) {
        m_model.setRows({});
        setStatus(QStringLiteral("empty"));
        return;
    }
    const QList<Server> filtered = filterServers(all, m_query);
    const QList<qint64> ids = container()->get<FavouritesNotifier>().currentIds();
    const QSet<qint64> favouriteIds(ids.begin(), ids.end());
    const auto &selected = container()->get<ServerCatalogue>().selectedServer().get();
    m_model.setRows(ServerListModel::rowsFor(groupServers(filtered, favouriteIds), favouriteIds,
                                             selected ? std::optional<qint64>(selected->id) : std::nullopt));
    setStatus(filtered.isEmpty() ? QStringLiteral("noMatch") : QStringLiteral("list"));
}

void ServersController::pick(int row)
{
    if (!container() || row < 0 || row >= m_model.count())
        return;
    const Server server = m_model.rows().at(row).server;
    auto &connection = container()->get<ConnectionNotifier>();
    container()->get<ServerCatalogue>().selectedServer().set(server);
    // Started before the page may close; it reads the state as it was at the pick.
    (void)connection.switchToAsync(server); // detached; never fails
    if (m_embedded)
        connection.setHomeTabIndex(0);
    else
        container()->get<Router>().pop();
}

void ServersController::toggleFavourite(qint64 serverId)
{
    if (container())
        (void)container()->get<FavouritesNotifier>().toggleAsync(serverId); // detached; rolls back by itself
}

void ServersController::retry()
{
    if (container())
        container()->get<ServerCatalogue>().servers().invalidate();
}

void ServersController::refresh()
{
    if (!container())
        return;
    container()->get<ServerCatalogue>().servers().invalidate();
    container()->get<FavouritesNotifier>().favourites().invalidate();
}

} // namespace selu
