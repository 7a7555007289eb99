#include "automation_actions.h"

#include "core/models/auth_exception.h"
#include "core/platform/automation_server.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/server_catalogue.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"

#include <QJsonObject>

namespace selu::app {

namespace {

QCoro::Task<QJsonObject> activateToken(StateContainer *container, QJsonObject command)
{
    const QString token = command.value(QLatin1String("token")).toString();
    QString failure;
    try {
        co_await container->get<AuthStateNotifier>().activateToken(token);
    } catch (const AuthException &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    QJsonObject reply;
    reply.insert(QLatin1String("ok"), failure.isEmpty());
    if (!failure.isEmpty()) {
        reply.insert(QLatin1String("error"), failure);
        co_return reply;
    }
    container->get<ServerCatalogue>().reloadForNewAccount();
    container->get<Router>().go(QLatin1String("/"));
    co_return reply;
}

} // namespace

void addAutomationActions(AutomationServer &server, StateContainer &container)
{
    server.addAction(QStringLiteral("activateToken"),
                     [&container](QJsonObject command) { return activateToken(&container, std::move(command)); });
}

} // namespace selu::app
