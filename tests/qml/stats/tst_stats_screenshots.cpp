#include "stats_traffic.h"

#include <core/providers/connection_notifier.h>
#include <core/providers/server_catalogue.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

using namespace selu;
using namespace selu::test;

class TestStatsScreenshots : public QObject {
    Q_OBJECT

    QString m_dir;
    QTemporaryDir m_temp;

    void capture(ScreenFixture &f, const QString &name, const QString &theme)
    {
        f.settle(250);
        const QString file = QDir(m_dir).filePath(QStringLiteral("%1-%2.png").arg(name, theme));
        QVERIFY2(f.save(file), qPrintable(file));
        QCOMPARE(QImage(file).size(), QSize(420, 760));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_dir = qEnvironmentVariable("SELU_SCREENSHOT_DIR");
        if (m_dir.isEmpty())
            m_dir = m_temp.path();
        QVERIFY(QDir().mkpath(m_dir));
    }

    void connectedAndDisconnected_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }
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
