#pragma once

// The whole app window on a container of real parts (see shell_harness.h),
// rendered offscreen, with helpers to find items by object name, press and
// type as a person would, wait for pages, and save pictures.

#include "../../unit/shell/shell_harness.h"

#include <core/platform/link_listener.h>
#include <core/providers/settings_notifier.h>
#include <core/router/router.h>
#include <main/qml_setup.h>

#include <QDir>
#include <QImage>
#include <QSet>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSet>
#include <QQuickWindow>
#include <QTemporaryDir>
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
            return std::make_unique<DesktopLinkListener>(QStringList{QStringLiteral("seluvpn")});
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
        // An item is usually both a visual and an object child of its parent:
        // visiting it once keeps the walk linear, not exponential in depth.
        QSet<QObject *> seen;
        std::function<QObject *(QObject *)> walk = [&](QObject *o) -> QObject * {
            if (!o || seen.contains(o))
                return nullptr;
            seen.insert(o);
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
    [[nodiscard]] bool shown(const QString &name) const
    {
        QQuickItem *target = item(name);
        return target && target->isVisible();
    }
    // What the snack bar of the page on top shows now (empty when hidden); the
    // home screen's tabs have snack bars of their own, so only the page counts.
    [[nodiscard]] QString snack() const
    {
        auto *bar = qobject_cast<QQuickItem *>(find(QStringLiteral("screenSnackBar"), page()));
        return bar && bar->isVisible() ? bar->property("text").toString() : QString();
    }
    // A popup (dialog, sheet) is open.
    [[nodiscard]] bool opened(const QString &name) const { return prop(name, "opened").toBool(); }
    [[nodiscard]] QString focusName() const
    {
        QQuickItem *focus = window->activeFocusItem();
        return focus ? focus->objectName() : QString();
    }

    // The page on top of the router view, or null.
    [[nodiscard]] QQuickItem *page() const
    {
        QObject *view = find(QStringLiteral("routerView"));
        return view ? view->property("currentItem").value<QQuickItem *>() : nullptr;
    }
    // Waits until no page slides in or out, so presses and pictures find the page in place.
    void pageSettled()
    {
        QTRY_VERIFY(!find(QStringLiteral("routerView"))->property("busy").toBool());
        settle();
    }
    // Waits until the page on top is `screenName`, in place.
    void settleOn(const QString &screenName)
    {
        QTRY_COMPARE(page() ? page()->objectName() : QString(), screenName);
        pageSettled();
    }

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

    // Types as a user would, one key at a time.
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
        settle(inputSettleMs);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window, key, modifiers);
        settle(inputSettleMs);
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
    // How long type() and key() let the screen catch up.
    int inputSettleMs = 120;
};

// The themes every picture is taken in, as the rows of a "theme" column.
inline void addThemeRows()
{
    QTest::addColumn<QString>("theme");
    QTest::newRow("light") << QStringLiteral("light");
    QTest::newRow("dark") << QStringLiteral("dark");
}

// Where the screenshot tests put their pictures: SELU_SCREENSHOT_DIR when set
// (scripts/screenshots sets it), else a temporary folder.
class ScreenshotDir {
public:
    ScreenshotDir()
        : m_path(qEnvironmentVariable("SELU_SCREENSHOT_DIR"))
    {
        if (m_path.isEmpty())
            m_path = m_temp.path();
    }
    [[nodiscard]] bool make() const { return QDir().mkpath(m_path); }

    // Saves the window as `fileName` once animations have settled, and checks
    // that the picture is the whole window. The wait outlasts a focused icon
    // button's tooltip delay (500 ms), so the tooltip is in every picture or in none.
    void capture(ScreenFixture &f, const QString &fileName, int settleMs = 650) const
    {
        f.settle(settleMs);
        const QString file = QDir(m_path).filePath(fileName);
        QVERIFY2(f.save(file), qPrintable(file));
        QCOMPARE(QImage(file).size(), QSize(420, 760));
    }

private:
    QTemporaryDir m_temp;
    QString m_path;
};

} // namespace selu::test
