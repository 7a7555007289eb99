#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;

namespace selu {

class StateContainer;

// The container behind an engine's screens. The entry (or a test, with a
// container of fakes) attaches it before the engine loads any QML.
void attachContainer(QQmlEngine &engine, StateContainer &container);
// Null when none is attached or `engine` is null.
[[nodiscard]] StateContainer *containerOf(const QQmlEngine *engine);
// The container of the engine that created `object`; null outside QML.
[[nodiscard]] StateContainer *containerOf(const QObject *object);

// The base of every C++ object a screen declares in QML (its controller and
// the like): once the component is complete it finds its engine's container
// and binds to it. Tests bind one directly with attach().
//
// Derived classes name it `selu::ContainerBound`, namespace and all (as any
// registered base of a registered type): Qt 6.4's type registrar matches a
// base class by the name as written, and an unmatched base leaves qmllint
// and qmlcachegen blind to everything the base declares.
class ContainerBound : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
    Q_DISABLE_COPY_MOVE(ContainerBound)
public:
    ~ContainerBound() override;

    void classBegin() override {}
    // Binds to the engine's container; warns (and stays unbound) when there is none.
    void componentComplete() override;
    // Binds to `container`; the first call wins, later ones are ignored.
    void attach(StateContainer &container);
    [[nodiscard]] bool isAttached() const noexcept { return m_container != nullptr; }

protected:
    explicit ContainerBound(QObject *parent = nullptr);
    // Called once, from the first attach(), with container() already set.
    virtual void attached(StateContainer &container);
    // Null until attached.
    [[nodiscard]] StateContainer *container() const noexcept { return m_container; }

private:
    StateContainer *m_container = nullptr;
};

} // namespace selu
