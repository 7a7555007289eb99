#include "app_scope.h"

#include "core/providers/state_container.h"
#include "core/router/router.h"
#include "core/services/deep_link_service.h"

#include <QQmlEngine>


namespace selu::app {

namespace {
constexpr char kContainerProperty[] = "_seluStateContainer";
} // namespace

AppScope::AppScope(StateContainer &container)
    : m_container(container)
{
}

AppScope *AppScope::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    StateContainer *container = containerOf(qmlEngine);
    if (!container) {
        qCritical("AppScope: no state container is attached to this engine");
        return nullptr;
    }
    auto *scope = new AppScope(*container);
    QJSEngine::setObjectOwnership(scope, QJSEngine::JavaScriptOwnership);
    return scope;
}

void AppScope::attach(QQmlEngine &engine, StateContainer &container)
{
    engine.setProperty(kContainerProperty, QVariant::fromValue<QObject *>(&container));
}

StateContainer *AppScope::containerOf(const QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    return qobject_cast<StateContainer *>(engine->property(kContainerProperty).value<QObject *>());
}

StateContainer *AppScope::containerOf(const QObject *object)
{
    return containerOf(qmlEngine(object));
}

Router *AppScope::router() const
{
    return &m_container.get<Router>();
}

DeepLinkService *AppScope::deepLinks() const
{
    return &m_container.get<DeepLinkService>();
}

} // namespace selu::app
