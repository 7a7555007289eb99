#include "automation_actions.h"

#include "core/config/app_config.h"
#include "core/platform/automation_server.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"
#include "core/services/deep_link_service.h"

#include <QJsonObject>

namespace selu::app {

namespace {

QCoro::Task<QJsonObject> openLink(StateContainer *container, QJsonObject command)
{
    const QUrl link(command.value(QLatin1String("url")).toString());
    auto &links = container->get<DeepLinkService>();
    const auto token = DeepLinkService::tokenFromLink(link, QUrl(AppConfig::webBaseUrl()).host());
    links.handleLink(link);
    co_return QJsonObject{{QLatin1String("ok"), true},
                          {QLatin1String("token"), token.has_value() && !token->isEmpty()}};
}

// Opens a route by its path, as the system does when it hands the app a path
// (the purchase screen has no button that leads to it).
QCoro::Task<QJsonObject> goTo(StateContainer *container, QJsonObject command)
{
    // An unknown path opens the router's own error page, as it would from the system.
    container->get<Router>().push(command.value(QLatin1String("path")).toString());
    co_return QJsonObject{{QLatin1String("ok"), true}};
}

} // namespace

void addAutomationActions(AutomationServer &server, StateContainer &container)
{
    server.addAction(QStringLiteral("openLink"),
                     [&container](QJsonObject command) { return openLink(&container, std::move(command)); });
    server.addAction(QStringLiteral("go"),
                     [&container](QJsonObject command) { return goTo(&container, std::move(command)); });
}

} // namespace selu::app
