#pragma once

// A catalogue for the servers screen and the details sheet, on top of the
// shell's screen fixture.

#include "../shell/screen_fixture.h"

#include <features/servers/server_list_model.h>

#include <QJsonArray>

namespace selu::test {

// Eight servers in five countries, in the backend's order.
inline QJsonArray sampleCatalogue()
{
    return {
        serverJson(1, QStringLiteral("New York"), QStringLiteral("US"), 40, 100, QStringLiteral("198.51.100.1")),
        serverJson(2, QStringLiteral("Nairobi"), QStringLiteral("KE"), 31, 100, QStringLiteral("203.0.113.5")),
        serverJson(3, QStringLiteral("Frankfurt"), QStringLiteral("DE"), 72, 100, QStringLiteral("203.0.113.7")),
        serverJson(4, QStringLiteral("Mombasa"), QStringLiteral("KE"), 55, 100, QString()),
        serverJson(5, QStringLiteral("London"), QStringLiteral("GB"), 93, 100, QStringLiteral("198.51.100.9")),
        serverJson(6, QStringLiteral("Dallas"), QStringLiteral("US"), 12, 100, QStringLiteral("198.51.100.2")),
        serverJson(7, QStringLiteral("Tokyo"), QStringLiteral("JP"), 20, 100, QStringLiteral("203.0.113.20")),
        serverJson(8, QStringLiteral("Singapore"), QStringLiteral("SG"), 45, 100, QStringLiteral("203.0.113.30")),
    };
}

inline void scriptCatalogue(ShellHarness &h, const QJsonArray &servers = sampleCatalogue(), int delayMs = 0)
{
    h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/free/servers"),
                     FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"), servers}}, delayMs));
}

// The free tier with the catalogue above; Nairobi is the free server.
inline void freeCatalogue(ShellHarness &h)
{
    scriptCatalogue(h);
    h.scriptFreeServer(sampleCatalogue().at(1).toObject());
    h.scriptFreeConnect();
}

// The list model behind a servers screen.
inline ServerListModel *listModel(ScreenFixture &f, QObject *screen = nullptr)
{
    QObject *list = f.find(QStringLiteral("serverList"), screen);
    return list ? qobject_cast<ServerListModel *>(list->property("model").value<QObject *>()) : nullptr;
}

// "section#id" of every row, in order.
inline QStringList rowKeys(ScreenFixture &f, QObject *screen = nullptr)
{
    QStringList keys;
    if (ServerListModel *model = listModel(f, screen)) {
        for (const auto &row : model->rows())
            keys << row.key();
    }
    return keys;
}

// Types text into the window as key presses (QTest's keyClicks takes widgets only).
inline void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Every row on screen shows the server the model has at its index.
inline void checkRowsMatchTheModel(ScreenFixture &f, QObject *screen)
{
    ServerListModel *model = listModel(f, screen);
    QVERIFY(model);
    auto *list = qobject_cast<QQuickItem *>(f.find(QStringLiteral("serverList"), screen));
    auto *content = list->property("contentItem").value<QQuickItem *>();
    int seen = 0;
    for (QQuickItem *row : content->childItems()) {
        if (!row->objectName().startsWith(QLatin1String("serverRow_")) || !row->isVisible())
            continue;
        const int index = row->property("index").toInt();
        QVERIFY(index >= 0 && index < model->count());
        const auto &expected = model->rows().at(index);
        QCOMPARE(f.find(QStringLiteral("serverRowCity"), row)->property("text").toString(), expected.server.city);
        QCOMPARE(row->property("favourite").toBool(), expected.favourite);
        QCOMPARE(row->objectName(), QStringLiteral("serverRow_%1_%2").arg(expected.section).arg(expected.server.id));
        ++seen;
    }
    QVERIFY(seen >= 4);
}

// The free server request that the last connect made.
inline qint64 lastConnectedServerId(ShellHarness &h)
{
    const auto requests = h.backend.requestsTo(QStringLiteral("/api/free/connect"));
    return requests.isEmpty() ? -1 : requests.constLast().json().value(QStringLiteral("server_id")).toInteger(-1);
}

} // namespace selu::test
