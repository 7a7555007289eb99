#pragma once

// Walks the keyboard's Tab order and reads what a screen reader gets for
// each stop.

#include "../shell/screen_fixture.h"

#include <QAccessible>

namespace selu::test {

struct TabStop {
    QString objectName;
    QString accessibleName;
    QAccessible::Role role = QAccessible::NoRole;
};

// Presses Tab until the focus comes back to a stop already seen (or leaves
// for nothing), starting from what has the focus now.
inline QList<TabStop> tabWalk(ScreenFixture &f, int limit = 40)
{
    QList<TabStop> stops;
    QList<QQuickItem *> seen;
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(f.window, Qt::Key_Tab);
        QQuickItem *focus = f.window->activeFocusItem();
        if (!focus || seen.contains(focus))
            break;
        seen << focus;
        TabStop stop;
        stop.objectName = focus->objectName();
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(focus)) {
            stop.accessibleName = iface->text(QAccessible::Name);
            stop.role = iface->role();
        }
        stops << stop;
    }
    return stops;
}

inline QStringList stopNames(const QList<TabStop> &stops)
{
    QStringList names;
    for (const TabStop &s : stops)
        names << s.objectName;
    return names;
}

// The stops a screen reader could not announce: no name or no role.
inline QStringList unnamedStops(const QList<TabStop> &stops)
{
    QStringList bad;
    for (const TabStop &s : stops) {
        if (s.accessibleName.isEmpty() || s.role == QAccessible::NoRole)
            bad << QStringLiteral("%1 ('%2', role %3)").arg(s.objectName, s.accessibleName).arg(int(s.role));
    }
    return bad;
}

} // namespace selu::test
