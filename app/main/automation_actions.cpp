#include "automation_actions.h"

#include "core/config/app_config.h"
#include "core/platform/automation_server.h"
#include "core/providers/state_container.h"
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

} // namespace

void addAutomationActions(AutomationServer &server, StateContainer &container)
{
    server.addAction(QStringLiteral("openLink"),
                     [&container](QJsonObject command) { return openLink(&container, std::move(command)); });
}

} // namespace selu::app
