#pragma once

// The whole app window on a container of real parts (see shell_harness.h),
// rendered offscreen, with helpers to find items by object name, click them
// and save pictures.

#include "../../unit/shell/shell_harness.h"

#include <core/platform/link_listener.h>
#include <core/providers/settings_notifier.h>
#include <core/router/router.h>
#include <main/qml_setup.h>

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>

namespace selu::test {

class ScreenFixture {
public:
    // `prepare` scripts the backend and the host before any screen exists.
    explicit ScreenFixture(const QString &route = QStringLiteral("/"),
                           const std::function<void(ShellHarness &)> &prepare = {})
    {
        if (prepare)
            prepare(h);
        h.container->provide<LinkListener>([](StateContainer &) -> std::unique_ptr<LinkListener> {
            return std::make_unique<DesktopLinkListener>(QStringList{QStringLiteral("seluvpn")}, QString());
        });
        app::prepareEngine(engine, *h.container);
        if (!route.isEmpty())
            h.get<Router>().go(route);
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Selu/Main.qml")));
        if (engine.rootObjects().isEmpty())
            throw std::runtime_error("Main.qml did not load");
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        if (QObject *t = theme())
            t->setProperty("animationMs", 0);
        else
            throw std::runtime_error("AppTheme not reachable");
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            throw std::runtime_error("window not exposed");
        settle();
    }

    // The AppTheme singleton, as Main.qml sees it.
    QObject *theme()
    {
        QQmlExpression expr(qmlContext(window), window, QStringLiteral("AppTheme"));
        return expr.evaluate().value<QObject *>();
    }

    // Lets bindings, queued answers, transitions and the fixture catch up.
    void settle(int ms = 120) { QTest::qWait(ms); }

    // The first object with this name under `root` (the window when not
    // given), items and their non-visual children alike, or null.
    QObject *find(const QString &name, QObject *root = nullptr) const
    {
        std::function<QObject *(QObject *)> walk = [&](QObject *o) -> QObject * {
            if (!o)
                return nullptr;
            if (o->objectName() == name)
                return o;
            if (auto *item = qobject_cast<QQuickItem *>(o)) {
                for (QQuickItem *child : item->childItems()) {
                    if (QObject *hit = walk(child))
                        return hit;
                }
            }
            for (QObject *child : o->children()) {
                if (QObject *hit = walk(child))
                    return hit;
            }
            return nullptr;
        };
        return walk(root ? root : window->contentItem());
    }
    QQuickItem *item(const QString &name) const { return qobject_cast<QQuickItem *>(find(name)); }
    QVariant prop(const QString &name, const char *property) const
    {
        QObject *o = find(name);
        return o ? o->property(property) : QVariant();
    }
    QString text(const QString &name) const { return prop(name, "text").toString(); }

    // A real mouse click in the middle of the item (searched under `root`).
    void click(const QString &name, QObject *root = nullptr)
    {
        QQuickItem *target = qobject_cast<QQuickItem *>(find(name, root));
        if (!target)
            throw std::runtime_error(("no item " + name).toStdString());
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }

    void setThemeMode(const QString &mode)
    {
        h.get<SettingsNotifier>().setThemeModeName(mode);
        settle();
    }

    bool save(const QString &path) { return window->grabWindow().save(path, "PNG"); }

    ShellHarness h;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

} // namespace selu::test
