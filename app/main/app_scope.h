#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace selu {
class DeepLinkService;
class Router;
class StateContainer;
} // namespace selu

namespace selu::app {

// QML's way into the state container: the singleton `AppScope` hands out the
// objects every screen shares, and screen view models find the container of
// their engine through containerOf(). The entry (or a test, with a container
// of fakes) attaches the container to the engine before loading any QML.
class AppScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(AppScope)
    Q_PROPERTY(selu::Router *router READ router CONSTANT)
    Q_PROPERTY(selu::DeepLinkService *deepLinks READ deepLinks CONSTANT)
    // The shared controllers and cells, each made on first read.
    Q_PROPERTY(QObject *connection READ connection CONSTANT)
    Q_PROPERTY(QObject *catalogue READ catalogue CONSTANT)
    Q_PROPERTY(QObject *settings READ settings CONSTANT)
    Q_PROPERTY(QObject *account READ account CONSTANT)
    Q_PROPERTY(QObject *favourites READ favourites CONSTANT)
    Q_PROPERTY(QObject *sessionStats READ sessionStats CONSTANT)
    Q_PROPERTY(QObject *sparklineHistory READ sparklineHistory CONSTANT)
    // The server's handshakes: `noResponse`, `ageText`, `summary`, `reconnect()`.
    Q_PROPERTY(QObject *handshake READ handshake CONSTANT)
    Q_PROPERTY(QObject *sessionLimit READ sessionLimit CONSTANT)
    Q_PROPERTY(QObject *urls READ urls CONSTANT)
    // The free tier's monetization: `statsPromoVisible`, `sheetOpen`, `adSurface`.
    Q_PROPERTY(QObject *monetization READ monetization CONSTANT)
    // The window's shortcuts: `requestQuit()`.
    Q_PROPERTY(QObject *desktop READ desktop CONSTANT)
public:
    // Called by the QML engine; the constructor is private so the engine
    // cannot make a second instance behind our back.
    static AppScope *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    static void attach(QQmlEngine &engine, StateContainer &container);
    [[nodiscard]] static StateContainer *containerOf(const QQmlEngine *engine);
    // The container of the engine that created `object`; null outside QML.
    [[nodiscard]] static StateContainer *containerOf(const QObject *object);

    [[nodiscard]] Router *router() const;
    [[nodiscard]] DeepLinkService *deepLinks() const;
    [[nodiscard]] QObject *connection() const;
    [[nodiscard]] QObject *catalogue() const;
    [[nodiscard]] QObject *settings() const;
    [[nodiscard]] QObject *account() const;
    [[nodiscard]] QObject *favourites() const;
    [[nodiscard]] QObject *sessionStats() const;
    [[nodiscard]] QObject *sparklineHistory() const;
    [[nodiscard]] QObject *handshake() const;
    [[nodiscard]] QObject *sessionLimit() const;
    [[nodiscard]] QObject *urls() const;
    [[nodiscard]] QObject *monetization() const;
    [[nodiscard]] QObject *desktop() const;

private:
    explicit AppScope(StateContainer &container);
    StateContainer &m_container;
};

} // namespace selu::app
