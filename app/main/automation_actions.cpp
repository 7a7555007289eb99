#include "automation_actions.h"

#include "core/config/app_config.h"
#include "core/models/auth_exception.h"
#include "core/platform/automation_server.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/server_catalogue.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"
#include "core/services/deep_link_service.h"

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

QCoro::Task<QJsonObject> openLink(StateContainer *container, QJsonObject command)
{
    const QUrl link(command.value(QLatin1String("url")).toString());
    auto &links = container->get<DeepLinkService>();
    const auto token = DeepLinkService::tokenFromLink(link, QUrl(AppConfig::webBaseUrl()).host());
    links.handleLink(link);
    co_return QJsonObject{{QLatin1String("ok"), true},
                          {QLatin1String("token"), token.has_value() && !token->isEmpty()}};
}

} // namespace

void addAutomationActions(AutomationServer &server, StateContainer &container)
{
    server.addAction(QStringLiteral("activateToken"),
                     [&container](QJsonObject command) { return activateToken(&container, std::move(command)); });
    server.addAction(QStringLiteral("openLink"),
                     [&container](QJsonObject command) { return openLink(&container, std::move(command)); });
}

} // namespace selu::app
