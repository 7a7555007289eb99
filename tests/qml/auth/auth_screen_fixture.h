#pragma once

// The app window opened at an account screen, with the route's parameters,
// on the shell's container of real parts; its keys are quick to settle.

#include "../shell/screen_fixture.h"

#include <QAccessible>

namespace selu::test {

inline void answer(ShellHarness &h, const QString &path, int status, const QByteArray &body, int delayMs = 0)
{
    h.backend.script(QStringLiteral("*"), QStringLiteral("/api") + path, FixtureResponse::json(status, body, delayMs));
}

class AuthScreenFixture : public ScreenFixture {
public:
    AuthScreenFixture(const QString &path, const QVariantMap &params = {},
                      const std::function<void(ShellHarness &)> &prepare = {})
        : ScreenFixture(QString(), [&](ShellHarness &h) {
            if (prepare)
                prepare(h);
            h.get<Router>().go(path, params);
        })
    {
        inputSettleMs = 30;
        waitForPage();
    }

    void waitForPage()
    {
        QObject *view = find(QStringLiteral("routerView"));
        QTRY_VERIFY(view && !view->property("busy").toBool()
                    && view->property("depth").toInt() == h.get<Router>().depth());
        settle();
    }
    [[nodiscard]] QString pageName() const { return page() ? page()->objectName() : QString(); }
    void focus(const QString &name)
    {
        QQuickItem *target = item(name);
        if (!target)
            throw std::runtime_error(("no item " + name).toStdString());
        target->forceActiveFocus(Qt::TabFocusReason);
        settle(20);
    }
    // What the screen's snack bar shows now (empty when hidden).
    [[nodiscard]] QString snack() const
    {
        QObject *bar = find(QStringLiteral("screenSnackBar"), page());
        return bar && bar->property("visible").toBool() ? bar->property("text").toString() : QString();
    }
};

} // namespace selu::test
