/*
 * Hangs the state container on the QML engine as a dynamic property, so that an object declared in
 * QML can find it through its own engine once its component is complete.
 */
#include "container_bound.h"

#include "state_container.h"

#include <QLoggingCategory>
#include <QQmlEngine>

Q_LOGGING_CATEGORY(lcContainerBound, "selu.qml")

namespace selu {

namespace {
constexpr char kContainerProperty[] = "_seluStateContainer";
} // namespace

void attachContainer(QQmlEngine &engine, StateContainer &container)
{
    // Only a raw pointer is stored, so the container must outlive every look-up.
    engine.setProperty(kContainerProperty, QVariant::fromValue<QObject *>(&container));
}

StateContainer *containerOf(const QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    // With nothing attached, the invalid QVariant yields a null pointer, which the cast passes on.
    return qobject_cast<StateContainer *>(engine->property(kContainerProperty).value<QObject *>());
}

StateContainer *containerOf(const QObject *object)
{
    return containerOf(qmlEngine(object));
}

ContainerBound::ContainerBound(QObject *parent)
    : QObject(parent)
{
}

ContainerBound::~ContainerBound() = default;

void ContainerBound::componentComplete()
{
    if (StateContainer *found = containerOf(this))
        attach(*found);
    else
        qCWarning(lcContainerBound, "%s: no state container", metaObject()->className());
}

void ContainerBound::attach(StateContainer &container)
{
    if (m_container)
        return;
    // Set before the hook runs, so a nested attach() returns early.
    m_container = &container;
    attached(container);
}

void ContainerBound::attached(StateContainer &) {}

} // namespace selu
