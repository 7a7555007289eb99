#include "app_root_controller.h"

#include "core/models/auth_exception.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/server_catalogue.h"
#include "core/providers/settings_notifier.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"
#include "core/services/deep_link_service.h"
#include "features/activation/token_activation_controller.h"
#include "features/activation/token_screens.h"

#include <QLoggingCategory>

#include <utility>

Q_LOGGING_CATEGORY(lcRoot, "selu.root")

namespace selu::app {

AppRootController::AppRootController(QObject *parent)
    : ContainerBound(parent)
{
}

AppRootController::~AppRootController() = default;

void AppRootController::attached(StateContainer &container)
{
    auto &settings = container.get<SettingsNotifier>();
    connect(&settings, &SettingsNotifier::themeModeChanged, this, &AppRootController::themeModeChanged);
    Q_EMIT themeModeChanged();

    connect(&container.get<Router>(), &Router::stackChanged, this, &AppRootController::openQueuedToken);

    auto &links = container.get<DeepLinkService>();
    // Subscribe before starting the service, so the launch link reaches us.
    connect(&links, &DeepLinkService::tokenReceived, this, &AppRootController::onToken);
    // Detached: initialize() catches its own failures.
    (void)links.initialize();
}

QString AppRootController::themeMode() const
{
    if (!container())
        return QStringLiteral("dark");
    return container()->get<SettingsNotifier>().themeModeName();
}

void AppRootController::onToken(const QString &token)
{
    // Detached: handleToken never throws.
    (void)handleToken(token);
}

QCoro::Task<void> AppRootController::handleToken(QString token)
{
    if (!container())
        co_return;
    if (giveToTokenScreen(token))
        co_return;
    QPointer<AppRootController> self(this);
    auto &auth = container()->get<AuthStateNotifier>();
    try {
        if (!auth.hasValue())
            co_await auth.future();
    } catch (const std::exception &e) {
        qCDebug(lcRoot).noquote() << "AppRoot: account state unknown:" << e.what();
    }
    if (!self)
        co_return;
    // A token screen may have come on top while the account state loaded.
    if (giveToTokenScreen(token))
        co_return;
    if (auth.isAuthenticated()) {
        // A switch in flight would swallow the offer; it is made when the switch ends.
        if (m_switching)
            m_tokenAfterSwitch = token;
        else
            setPendingToken(token);
        co_return;
    }
    m_queuedToken = token;
    openQueuedToken();
}

bool AppRootController::giveToTokenScreen(const QString &token)
{
    const QString top = container()->get<Router>().currentPath();
    if (top != QLatin1String("/token-access") && top != QLatin1String("/activation"))
        return false;
    TokenActivationController *screen = container()->get<TokenScreens>().newestFor(top);
    if (!screen)
        return false;
    screen->takeLinkToken(token);
    container()->get<DeepLinkService>().consumePendingToken();
    return true;
}

void AppRootController::openQueuedToken()
{
    if (!container() || m_queuedToken.isEmpty())
        return;
    auto &router = container()->get<Router>();
    const QString path = router.currentPath();
    // Start-up decides where the user lands first; the token waits for it.
    if (path.isEmpty() || path == QLatin1String("/splash") || path == QLatin1String("/onboarding"))
        return;
    const QString token = std::exchange(m_queuedToken, QString());
    container()->get<DeepLinkService>().consumePendingToken();
    router.push(QStringLiteral("/token-access"), {{QStringLiteral("token"), token}});
}

void AppRootController::setPendingToken(const QString &token)
{
    // Set again even when equal: a second link schedules the dialog again.
    m_pendingToken = token;
    Q_EMIT pendingTokenChanged();
}

void AppRootController::keepCurrent()
{
    if (!container())
        return;
    setPendingToken(QString());
    container()->get<DeepLinkService>().consumePendingToken();
}

void AppRootController::switchToken()
{
    if (m_pendingToken.isEmpty() || m_switching)
        return;
    // Detached: switchTo never throws.
    (void)switchTo(m_pendingToken);
}

QCoro::Task<void> AppRootController::switchTo(QString token)
{
    if (!container())
        co_return;
    QPointer<AppRootController> self(this);
    StateContainer &state = *container();
    m_switching = true;
    Q_EMIT switchingChanged();
    QString failure;
    try {
        co_await state.get<AuthStateNotifier>().activateToken(token);
    } catch (const AuthException &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    m_switching = false;
    Q_EMIT switchingChanged();
    const QString next = std::exchange(m_tokenAfterSwitch, QString());
    if (!failure.isEmpty()) {
        setPendingToken(QString());
        Q_EMIT switchFailed(QStringLiteral("Failed to switch token: ") + failure);
    } else {
        state.get<ServerCatalogue>().reloadForNewAccount();
        if (next.isEmpty())
            state.get<DeepLinkService>().consumePendingToken();
        setPendingToken(QString());
        state.get<Router>().go(QStringLiteral("/"));
    }
    // A token that arrived during the switch is offered now.
    if (!next.isEmpty())
        setPendingToken(next);
}

} // namespace selu::app
