#include "app_root_controller.h"

#include "app_scope.h"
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
    : QObject(parent)
{
}

AppRootController::~AppRootController() = default;

void AppRootController::componentComplete()
{
    if (StateContainer *container = AppScope::containerOf(this))
        attach(*container);
    else
        qCWarning(lcRoot) << "AppRoot: no state container";
}

void AppRootController::attach(StateContainer &container)
{
    if (m_container)
        return;
    m_container = &container;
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
    if (!m_container)
        return QStringLiteral("dark");
    return m_container->get<SettingsNotifier>().themeModeName();
}

void AppRootController::onToken(const QString &token)
{
    // Detached: handleToken never throws.
    (void)handleToken(token);
}

QCoro::Task<void> AppRootController::handleToken(QString token)
{
    if (!m_container)
        co_return;
    if (giveToTokenScreen(token))
        co_return;
    QPointer<AppRootController> self(this);
    auto &auth = m_container->get<AuthStateNotifier>();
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
    const QString top = m_container->get<Router>().currentPath();
    if (top != QLatin1String("/token-access") && top != QLatin1String("/activation"))
        return false;
    TokenActivationController *screen = m_container->get<TokenScreens>().newestFor(top);
    if (!screen)
        return false;
    screen->takeLinkToken(token);
    m_container->get<DeepLinkService>().consumePendingToken();
    return true;
}

void AppRootController::openQueuedToken()
{
    if (!m_container || m_queuedToken.isEmpty())
        return;
    auto &router = m_container->get<Router>();
    const QString path = router.currentPath();
    // Start-up decides where the user lands first; the token waits for it.
    if (path.isEmpty() || path == QLatin1String("/splash") || path == QLatin1String("/onboarding"))
        return;
    const QString token = std::exchange(m_queuedToken, QString());
    m_container->get<DeepLinkService>().consumePendingToken();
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
    if (!m_container)
        return;
    setPendingToken(QString());
    m_container->get<DeepLinkService>().consumePendingToken();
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
    if (!m_container)
        co_return;
    QPointer<AppRootController> self(this);
    StateContainer &container = *m_container;
    m_switching = true;
    Q_EMIT switchingChanged();
    QString failure;
    try {
        co_await container.get<AuthStateNotifier>().activateToken(token);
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
        container.get<ServerCatalogue>().reloadForNewAccount();
        if (next.isEmpty())
            container.get<DeepLinkService>().consumePendingToken();
        setPendingToken(QString());
        container.get<Router>().go(QStringLiteral("/"));
    }
    // A token that arrived during the switch is offered now.
    if (!next.isEmpty())
        setPendingToken(next);
}

} // namespace selu::app
