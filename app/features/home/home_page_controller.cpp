/*
 * Decides which server the home page shows, whether it is starred, and what the connect button
 * does. Once a StateContainer is attached, changes in the catalogue and the favourites are passed
 * on as this object's own signals, and the getters read the container afresh instead of caching a
 * server. initialise() needs that container; it restores the session, selects a first server if
 * there is none, and may then auto-connect. The coroutines run detached, so they hold a QPointer
 * to the controller and check it after a wait before touching members.
 */
#include "home_page_controller.h"

#include "core/config/app_config.h"
#include "core/platform/url_launcher.h"
#include "core/providers/account_view.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/favourites_notifier.h"
#include "core/providers/server_catalogue.h"
#include "core/providers/session_stats.h"
#include "core/providers/settings_notifier.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcHome, "selu.home")

namespace selu {

HomePageController::HomePageController(QObject *parent)
    : ContainerBound(parent)
{
}

void HomePageController::attached(StateContainer &container)
{
    auto &catalogue = container.get<ServerCatalogue>();
    connect(&catalogue, &ServerCatalogue::selectedServerChanged, this, &HomePageController::displayServerChanged);
    connect(&catalogue, &ServerCatalogue::recommendedServerChanged, this,
            &HomePageController::displayServerChanged);
    // The star belongs to the displayed server, so a new server also means that isFavourite has to
    // be read again.
    connect(this, &HomePageController::displayServerChanged, this, &HomePageController::favouriteChanged);
    auto &favourites = container.get<FavouritesNotifier>();
    connect(&favourites, &FavouritesNotifier::favouritesChanged, this, &HomePageController::favouriteChanged);
    // The Stats tab is made on its first visit, but its charts show the
    // session from its start: the sample history lives from the moment the
    // home shell exists.
    (void)container.get<SparklineHistoryNotifier>();
    // Emitted last, because properties read before the container came gave no server and no star.
    // Through the connection above this refreshes isFavourite too.
    Q_EMIT displayServerChanged();
}

std::optional<Server> HomePageController::displayServer() const
{
    if (!container())
        return std::nullopt;
    auto &catalogue = container()->get<ServerCatalogue>();
    if (const auto &selected = catalogue.selectedServer().get())
        return selected;
    // Two levels of optional: the outer is empty while there is no result, the inner when the
    // result holds no server. Only the value at hand is read, without waiting.
    if (const auto &recommended = catalogue.recommendedServer().value(); recommended && *recommended)
        return *recommended;
    return std::nullopt;
}

bool HomePageController::isFavourite() const
{
    const auto server = displayServer();
    if (!container() || !server)
        return false;
    return container()->get<FavouritesNotifier>().isFavourite(server->id);
}

void HomePageController::initialise()
{
    if (m_initialiseStarted || !container())
        return;
    // Set before the coroutine starts, so a second call during its waits does nothing. A call
    // without a container returns above and can be repeated later.
    m_initialiseStarted = true;
    // Detached: initialiseServer catches everything.
    (void)initialiseServer();
}

QCoro::Task<void> HomePageController::initialiseServer()
{
    QPointer<HomePageController> self(this);
    StateContainer &state = *container();
    auto &connection = state.get<ConnectionNotifier>();
    auto &catalogue = state.get<ServerCatalogue>();
    co_await connection.restoreSessionIfNeededAsync();
    if (!self)
        co_return;
    if (!catalogue.selectedServer().get()) {
        try {
            const bool signedIn = state.get<AccountView>().isSignedIn();
            std::optional<Server> initial;
            if (signedIn)
                initial = co_await catalogue.recommendedServer().future();
            else
                initial = co_await catalogue.freeServer().future();
            if (!self)
                co_return;
            // The user may have picked a server during the wait; that choice is kept.
            if (initial && !catalogue.selectedServer().get())
                catalogue.selectedServer().set(*initial);
        } catch (const std::exception &e) {
            // The card then offers "Select Server".
            qCDebug(lcHome).noquote() << "Home: no initial server:" << e.what();
        }
        if (!self)
            co_return;
    }
    // Reached with or without a server, also after a failed lookup. Auto-connect follows it, when
    // the initial selection is settled.
    m_serverInitialised = true;
    Q_EMIT serverInitialisedChanged();
    if (state.get<SettingsNotifier>().autoConnect())
        co_await connection.autoConnectAsync();
}

void HomePageController::pressConnect()
{
    // m_connectRunning is set only around the free server lookup, so it drops further taps during
    // that wait, not while a connection is being made.
    if (!container() || m_connectRunning)
        return;
    // Detached: connectHandling catches everything.
    (void)connectHandling();
}

QCoro::Task<void> HomePageController::connectHandling()
{
    QPointer<HomePageController> self(this);
    StateContainer &state = *container();
    auto &catalogue = state.get<ServerCatalogue>();
    std::optional<Server> server = catalogue.selectedServer().get();
    if (!server) {
        // The recommendation as it stands; it is neither awaited nor selected.
        if (const auto &recommended = catalogue.recommendedServer().value(); recommended && *recommended)
            server = *recommended;
    }
    if (!server) {
        m_connectRunning = true;
        try {
            catalogue.freeServer().invalidate();
            const std::optional<Server> fresh = co_await catalogue.freeServer().future();
            if (self && fresh) {
                catalogue.selectedServer().set(*fresh);
                server = fresh;
            }
        } catch (const std::exception &e) {
            qCDebug(lcHome).noquote() << "Home: no free server:" << e.what();
        }
        // Checked before the flag is written, as the page may have closed during the wait.
        if (!self)
            co_return;
        m_connectRunning = false;
    }
    if (!server) {
        state.get<Router>().push(QStringLiteral("/servers"));
        co_return;
    }
    // Not waited for: the button follows the connection state.
    (void)state.get<ConnectionNotifier>().toggleAsync(*server);
}

void HomePageController::toggleFavourite()
{
    const auto server = displayServer();
    if (!container() || !server)
        return;
    (void)container()->get<FavouritesNotifier>().toggleAsync(server->id);
}

void HomePageController::openPlanPage(bool premium)
{
    if (!container())
        return;
    const QString page = premium ? QStringLiteral("/dashboard") : QStringLiteral("/buy");
    container()->get<UrlLauncher>().openExternal(QUrl(AppConfig::webBaseUrl() + page));
}

} // namespace selu
