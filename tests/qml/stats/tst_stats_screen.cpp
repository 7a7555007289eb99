#include "stats_traffic.h"
#include "../servers/tab_walk.h"

#include <core/providers/connection_notifier.h>
#include <core/providers/server_catalogue.h>
#include <core/providers/session_stats.h>

#include <QTest>

using namespace selu;
using namespace selu::test;
using State = ConnectionNotifier::VpnConnectionState;

namespace {

QStringList figures(ScreenFixture &f)
{
    QStringList values;
    for (const char *name : {"statsDownloadValue", "statsUploadValue", "statsPingValue", "statsDurationValue",
                             "statsDataUsedValue"})
        values << f.text(QString::fromLatin1(name));
    return values;
}

QString badge(ScreenFixture &f)
{
    return f.find(QStringLiteral("connectionStatusText"), f.find(QStringLiteral("statsStatusBadge")))
        ->property("text")
        .toString();
}

int samples(ScreenFixture &f, const char *chart)
{
    return f.prop(QString::fromLatin1(chart), "samples").value<QList<double>>().size();
}

} // namespace

class TestStatsScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void disconnectedShowsTheServerAndDashes()
    {
        ScreenFixture f(QStringLiteral("/"), nairobi);
        f.click(QStringLiteral("navStats"));
        QTRY_COMPARE(f.text(QStringLiteral("statsServerValue")), QStringLiteral("Nairobi (KE)"));
        QCOMPARE(f.text(QStringLiteral("statsServerLoadValue")), QStringLiteral("31%"));
        QCOMPARE(f.text(QStringLiteral("statsIpAddressValue")), QStringLiteral("203.0.113.5"));
        QCOMPARE(f.text(QStringLiteral("statsTimerIdle")), QStringLiteral("--:--:--"));
        QVERIFY(f.item(QStringLiteral("statsTimerIdle"))->isVisible());
        QVERIFY(!f.item(QStringLiteral("statsTimer"))->isVisible());
        QCOMPARE(figures(f), QStringList(5, QStringLiteral("—")));
        QCOMPARE(badge(f), QStringLiteral("NOT CONNECTED"));
        // The throughput card, with flat lines.
        QObject *section = f.find(QStringLiteral("adaptive_stats_section"));
        QVERIFY(qobject_cast<QQuickItem *>(f.find(QStringLiteral("stats_sparkline_card"), section))->isVisible());
        QVERIFY(!f.prop(QStringLiteral("stats_upgrade_promo"), "active").toBool());
        QCOMPARE(samples(f, "statsDownloadChart"), 0);
    }

    // The first seconds show only the latency; then rates, data, the charts and
    // the duration; a failing probe blanks only the ping; a disconnect blanks all.
    void liveNumbersWhileConnected()
    {
        ScreenFixture f(QStringLiteral("/"), nairobi);
        auto &connection = f.h.get<ConnectionNotifier>();
        f.h.probe->answer = 38;
        scriptSteadyTraffic(f.h, {{3'145'728, 479'232}, {3'145'728, 479'232}, {1'048'576, 0}});
        QTRY_VERIFY(f.prop(QStringLiteral("serverCard"), "hasServer").toBool());
        f.click(QStringLiteral("connectionButtonTouch"));
        QTRY_COMPARE(connection.connectionState(), State::connected);
        f.click(QStringLiteral("navStats"));

        QTRY_COMPARE(figures(f), (QStringList{"—", "—", "38 ms", "00:00:00", "—"}));
        QVERIFY(f.prop(QStringLiteral("statsPing"), "live").toBool());
        QVERIFY(!f.prop(QStringLiteral("statsDownload"), "live").toBool());
        QVERIFY(f.item(QStringLiteral("statsTimer"))->isVisible());
        QVERIFY(!f.item(QStringLiteral("statsTimerIdle"))->isVisible());
        QCOMPARE(badge(f), QStringLiteral("YOU ARE CONNECTED"));

        f.h.clock->advance(2000);
        QTRY_COMPARE(figures(f), (QStringList{"1.5 MB/s", "234.0 KB/s", "38 ms", "00:00:02", "3.5 MB"}));
        QVERIFY(f.prop(QStringLiteral("statsDownload"), "live").toBool());
        QCOMPARE(samples(f, "statsDownloadChart"), 1);

        f.h.probe->answer.reset();
        f.h.clock->advance(2000);
        QTRY_COMPARE(figures(f), (QStringList{"1.5 MB/s", "234.0 KB/s", "—", "00:00:04", "6.9 MB"}));
        QVERIFY(!f.prop(QStringLiteral("statsPing"), "live").toBool());
        QCOMPARE(samples(f, "statsDownloadChart"), 2);
        QCOMPARE(samples(f, "statsUploadChart"), 2);
        QCOMPARE(f.prop(QStringLiteral("statsUploadChart"), "samples").value<QList<double>>(),
                 (QList<double>{239'616.0, 239'616.0}));

        (void)connection.disconnectAsync();
        QTRY_COMPARE(connection.connectionState(), State::disconnected);
        QTRY_COMPARE(figures(f), QStringList(5, QStringLiteral("—")));
        QCOMPARE(samples(f, "statsDownloadChart"), 0);
        QVERIFY(f.item(QStringLiteral("statsTimerIdle"))->isVisible());
        // The server rows do not depend on the connection.
        QCOMPARE(f.text(QStringLiteral("statsServerValue")), QStringLiteral("Nairobi (KE)"));
    }

    // The Stats tab is made on its first visit, yet its charts show the
    // samples taken before it: the history lives with the home shell.
    void chartsHoldTheSamplesFromBeforeTheFirstVisit()
    {
        ScreenFixture f(QStringLiteral("/"), nairobi);
        auto &connection = f.h.get<ConnectionNotifier>();
        auto &stats = f.h.get<SessionStatsNotifier>();
        scriptSteadyTraffic(f.h, {{3'145'728, 479'232}, {3'145'728, 479'232}});
        QTRY_VERIFY(f.prop(QStringLiteral("serverCard"), "hasServer").toBool());
        f.click(QStringLiteral("connectionButtonTouch"));
        QTRY_COMPARE(connection.connectionState(), State::connected);
        f.h.clock->advance(2000);
        QTRY_COMPARE(stats.stats().dataLabel(), QStringLiteral("3.5 MB"));
        f.h.clock->advance(2000);
        QTRY_COMPARE(stats.stats().dataLabel(), QStringLiteral("6.9 MB"));
        QVERIFY(!f.find(QStringLiteral("statsDownloadChart")));

        f.click(QStringLiteral("navStats"));
        QTRY_VERIFY(f.find(QStringLiteral("statsDownloadChart")));
        QCOMPARE(samples(f, "statsDownloadChart"), 2);
        QCOMPARE(samples(f, "statsUploadChart"), 2);
    }

    // No selected server and no recommendation: the rows show dashes; the
    // recommendation stands in for a missing selection.
    void serverRowsWithoutASelection()
    {
        ScreenFixture f(QStringLiteral("/"), [](ShellHarness &h) {
            h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/free/server"),
                             FixtureResponse::json(503, QJsonObject{}));
        });
        f.click(QStringLiteral("navStats"));
        f.settle(300);
        for (const char *row : {"statsServerValue", "statsServerLoadValue", "statsIpAddressValue"})
            QCOMPARE(f.text(QString::fromLatin1(row)), QStringLiteral("—"));

        f.h.scriptRecommended(serverJson(3, QStringLiteral("Frankfurt"), QStringLiteral("de"), 75, 200, QString()));
        f.h.get<ServerCatalogue>().reloadRecommendedServer();
        QTRY_COMPARE(f.text(QStringLiteral("statsServerValue")), QStringLiteral("Frankfurt (DE)"));
        QCOMPARE(f.text(QStringLiteral("statsServerLoadValue")), QStringLiteral("38%"));
        QCOMPARE(f.text(QStringLiteral("statsIpAddressValue")), QStringLiteral("ke3.seluvpn.net"));

        // A selected server without peer slots (as a restored session may bring) reads 0 %.
        f.h.get<ServerCatalogue>().selectServer(
            Server::fromJson(serverJson(9, QStringLiteral("Lagos"), QStringLiteral("NG"), 0, 0)));
        QTRY_COMPARE(f.text(QStringLiteral("statsServerValue")), QStringLiteral("Lagos (NG)"));
        QCOMPARE(f.text(QStringLiteral("statsServerLoadValue")), QStringLiteral("0%"));
    }

    // Every figure is a named Tab stop, in reading order.
    void tabStopsAreNamed()
    {
        ScreenFixture f(QStringLiteral("/"), nairobi);
        f.click(QStringLiteral("navStats"));
        QTRY_COMPARE(f.text(QStringLiteral("statsServerValue")), QStringLiteral("Nairobi (KE)"));
        f.item(QStringLiteral("statsServer"))->forceActiveFocus(Qt::TabFocusReason);
        const QList<TabStop> stops = tabWalk(f);
        QCOMPARE(stopNames(stops), (QStringList{"statsServerLoad", "statsIpAddress", "statsHandshake", "statsDownload", "statsUpload",
                                                "statsPing", "statsDuration", "statsDataUsed",
                                                // the home screen's navigation tabs follow the page
                                                "navHome", "navServers", "navStats", "navProfile", "statsServer"}));
        QCOMPARE(unnamedStops(stops), QStringList());
        QCOMPARE(stops.at(0).accessibleName, QStringLiteral("Server Load: 31%"));
    }
};

QTEST_MAIN(TestStatsScreen)
#include "tst_stats_screen.moc"
