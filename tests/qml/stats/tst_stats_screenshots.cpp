#include "stats_traffic.h"

#include <core/providers/connection_notifier.h>
#include <core/providers/server_catalogue.h>

using namespace selu;
using namespace selu::test;

class TestStatsScreenshots : public QObject {
    Q_OBJECT

    ScreenshotDir m_dir;

    void capture(ScreenFixture &f, const QString &name, const QString &theme)
    {
        m_dir.capture(f, QStringLiteral("%1-%2.png").arg(name, theme));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.make()); }

    void connectedAndDisconnected_data() { addThemeRows(); }
    void connectedAndDisconnected()
    {
        QFETCH(QString, theme);
        ScreenFixture f(QStringLiteral("/"), [&theme](ShellHarness &h) {
            nairobi(h);
            h.get<PreferenceStore>().setString(QStringLiteral("theme_mode"), theme);
        });
        auto &connection = f.h.get<ConnectionNotifier>();
        QTRY_VERIFY(f.prop(QStringLiteral("serverCard"), "hasServer").toBool());
        f.click(QStringLiteral("navStats"));
        QTRY_COMPARE(f.text(QStringLiteral("statsServerValue")), QStringLiteral("Nairobi (KE)"));
        capture(f, QStringLiteral("stats-disconnected"), theme);

        // Twenty polls of varying traffic, 42 minutes into the session.
        f.h.probe->answer = 38;
        QList<QPair<qint64, qint64>> polls;
        for (int i = 0; i < 20; ++i)
            polls.append({qint64(1'500'000 + 900'000 * ((i * 7) % 5) + 60'000 * i), qint64(250'000 + 120'000 * ((i * 3) % 4))});
        scriptSteadyTraffic(f.h, polls);
        (void)connection.connectAsync(*f.h.get<ServerCatalogue>().selectedServer().get());
        QTRY_COMPARE(connection.connectionState(), VpnConnectionState::connected);
        f.settle();
        f.h.clock->setNow(f.h.clock->now().addSecs(42 * 60 + 14));
        for (int i = 0; i < 20; ++i) {
            f.h.clock->advance(2000);
            f.settle(30);
        }
        QTRY_COMPARE(f.prop(QStringLiteral("statsDownloadChart"), "samples").value<QList<double>>().size(), 20);
        capture(f, QStringLiteral("stats-connected"), theme);
    }
};

QTEST_MAIN(TestStatsScreenshots)
#include "tst_stats_screenshots.moc"
