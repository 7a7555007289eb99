#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace selu {

class StateContainer;

// One parameter a screen accepts through the navigation's extra map. Every
// parameter is a text; absent (or null) means "not given".
struct RouteParam final {
    QString key;
    // Used when the extra does not carry the key.
    std::optional<QString> fallback;
};

// A path of the app and the screen that shows it.
struct RouteDefinition final {
    QString path;
    // The QML component of the screen ("HomeScreen" is HomeScreen.qml).
    QString screen;
    QList<RouteParam> params;
};

// One page on the stack: what was asked for and what the screen receives.
struct RoutePage final {
    Q_GADGET
    Q_PROPERTY(QString path MEMBER path CONSTANT)
    Q_PROPERTY(QString screen MEMBER screen CONSTANT)
    Q_PROPERTY(QVariantMap params MEMBER params CONSTANT)
    Q_PROPERTY(QString error MEMBER error CONSTANT)
    Q_PROPERTY(QUrl componentUrl MEMBER componentUrl CONSTANT)
    Q_PROPERTY(int key MEMBER key CONSTANT)
public:
    QString path;
    QString screen;
    // The screen's parameters after checking, with fallbacks applied.
    QVariantMap params;
    // Why the page cannot be built (unknown path, a parameter of the wrong
    // type); empty when it can.
    QString error;
    QUrl componentUrl;
    // Tells pages apart when the same path is on the stack twice.
    int key = 0;
};

// Maps paths to screens and keeps the page stack that the window shows.
// There are no redirects or access checks: any path may be opened at any
// time. Screens move with go (replace the whole stack), push and pop.
class Router : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The router lives in the state container")
    Q_DISABLE_COPY_MOVE(Router)
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY stackChanged)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)
    Q_PROPERTY(bool canPop READ canPop NOTIFY stackChanged)
    // Whether the page on top has a way back: a page below it, or home.
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY stackChanged)
    // The way back from the page on top leads home: nothing lies below it.
    Q_PROPERTY(bool backGoesHome READ backGoesHome NOTIFY stackChanged)
public:
    enum class Move { Go, Push, Pop, Replace };
    Q_ENUM(Move)

    explicit Router(QObject *parent = nullptr);
    static std::unique_ptr<Router> create(StateContainer &container);

    // Every route, in declaration order.
    [[nodiscard]] static const QList<RouteDefinition> &routes();
    [[nodiscard]] static const RouteDefinition *find(const QString &path);
    // Where the app opens: the system's default route "/" (or none) starts
    // at the splash screen; any other route it names is opened unchanged.
    [[nodiscard]] static QString initialLocation(const QString &requested = {});
    // Builds the page for a path and an extra map without navigating.
    [[nodiscard]] static RoutePage resolve(const QString &path, const QVariantMap &extra = {});
    // The QML file that shows `screen`, or the placeholder while that screen
    // does not exist yet.
    [[nodiscard]] static QUrl componentUrlFor(const QString &screen);

    // Whether the module has `screen`.qml (screens that later work adds).
    Q_INVOKABLE [[nodiscard]] static bool screenExists(const QString &screen);
    Q_INVOKABLE [[nodiscard]] static QUrl screenUrl(const QString &screen) { return componentUrlFor(screen); }

    Q_INVOKABLE void go(const QString &path, const QVariantMap &extra = {});
    Q_INVOKABLE void push(const QString &path, const QVariantMap &extra = {});
    // Closes the top page; the last page stays.
    Q_INVOKABLE void pop();
    // Puts `path`'s page in place of the top page (also when it is the only one).
    Q_INVOKABLE void replace(const QString &path, const QVariantMap &extra = {});
    // The way back that every screen has: closes the top page, or, when a
    // big move left it alone on the stack, goes home. Nothing on home and
    // the start pages (splash, onboarding), which lead on by themselves.
    Q_INVOKABLE void back();

    [[nodiscard]] const QList<RoutePage> &stack() const noexcept { return m_stack; }
    [[nodiscard]] QString currentPath() const;
    [[nodiscard]] int depth() const { return static_cast<int>(m_stack.size()); }
    [[nodiscard]] bool canPop() const { return m_stack.size() > 1; }
    [[nodiscard]] bool canGoBack() const { return canPop() || backGoesHome(); }
    [[nodiscard]] bool backGoesHome() const;
    // Home and the start pages: no way back leads anywhere from them.
    [[nodiscard]] static bool isStartPath(const QString &path);
    Q_INVOKABLE [[nodiscard]] selu::RoutePage top() const;
    Q_INVOKABLE [[nodiscard]] QStringList paths() const;
    Q_INVOKABLE [[nodiscard]] selu::RoutePage pageAt(int index) const;

Q_SIGNALS:
    // After the stack changed; `page` is the new top (for Pop as well).
    void navigated(selu::Router::Move move, const selu::RoutePage &page);
    void stackChanged();

private:
    RoutePage make(const QString &path, const QVariantMap &extra);

    QList<RoutePage> m_stack;
    int m_nextKey = 1;
};

} // namespace selu

Q_DECLARE_METATYPE(selu::RoutePage)
