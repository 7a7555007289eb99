#include "servers_fixture.h"

#include <core/providers/server_catalogue.h>

using namespace selu;
using namespace selu::test;

class TestServersScreenshots : public QObject {
    Q_OBJECT

    ScreenshotDir m_dir;

    void capture(ScreenFixture &f, const QString &name, const QString &theme)
    {
        m_dir.capture(f, QStringLiteral("%1-%2.png").arg(name, theme));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.make()); }

    // The list with a favourite and the selected server, then a search.
    void list_data() { addThemeRows(); }
    void list()
    {
        QFETCH(QString, theme);
        ScreenFixture f(QStringLiteral("/"), [&theme](ShellHarness &h) {
            freeCatalogue(h);
            h.backend.script(QStringLiteral("*"), QStringLiteral("/api/favourites"),
                             FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"), QJsonArray{7}}}));
            h.get<PreferenceStore>().setString(QStringLiteral("theme_mode"), theme);
        });
        f.click(QStringLiteral("navServers"));
        QTRY_COMPARE(rowKeys(f).value(0), QStringLiteral("favourites#7"));
        QTRY_VERIFY(f.h.get<ServerCatalogue>().selectedServer().get().has_value());
        // The favourites section at the top is in view.
        QTRY_VERIFY(f.prop(QStringLiteral("serverList"), "atYBeginning").toBool());
        checkRowsMatchTheModel(f, f.find(QStringLiteral("serversScreen")));
        capture(f, QStringLiteral("servers-list"), theme);

        QTRY_VERIFY(f.item(QStringLiteral("serverSearchInput"))->hasActiveFocus());
        typeText(f.window, QStringLiteral("ke"));
        QTRY_COMPARE(rowKeys(f).size(), 2);
        capture(f, QStringLiteral("servers-search"), theme);
    }

    void empty_data() { addThemeRows(); }
    void empty()
    {
        QFETCH(QString, theme);
        ScreenFixture f(QStringLiteral("/"), [&theme](ShellHarness &h) {
            scriptCatalogue(h, {});
            h.get<PreferenceStore>().setString(QStringLiteral("theme_mode"), theme);
        });
        f.click(QStringLiteral("navServers"));
        QTRY_VERIFY(f.item(QStringLiteral("serversEmpty"))->isVisible());
        capture(f, QStringLiteral("servers-empty"), theme);
    }

    // The details sheet over the home page, a quick-connect chip selected.
    void detailsSheet_data() { addThemeRows(); }
    void detailsSheet()
    {
        QFETCH(QString, theme);
        ScreenFixture f(QStringLiteral("/"), [&theme](ShellHarness &h) {
            freeCatalogue(h);
            h.get<PreferenceStore>().setString(QStringLiteral("theme_mode"), theme);
            h.get<PreferenceStore>().setBool(QStringLiteral("kill_switch"), true);
        });
        QTRY_VERIFY(f.h.get<ServerCatalogue>().selectedServer().get().has_value());
        f.h.get<ServerCatalogue>().selectServer(Server::fromJson(sampleCatalogue().at(6).toObject()));
        f.click(QStringLiteral("connectionDetailsButton"));
        QTRY_VERIFY(f.prop(QStringLiteral("connectionDetailsSheet"), "opened").toBool());
        QTRY_VERIFY(f.prop(QStringLiteral("quickConnectChip_JP"), "selected").toBool());
        // The pointer that pressed the button rests on the sheet's title, so no row shows a hover.
        QTest::mouseMove(f.window, f.item(QStringLiteral("connectionDetailsDrag"))->mapToScene(QPointF(210, 40)).toPoint());
        capture(f, QStringLiteral("details-sheet"), theme);

        // Scrolled to the quick-connect strip.
        QObject *scroll = f.find(QStringLiteral("connectionDetailsScroll"));
        scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->property("height").toReal());
        capture(f, QStringLiteral("details-sheet-quick-connect"), theme);
    }
};

QTEST_MAIN(TestServersScreenshots)
#include "tst_servers_screenshots.moc"
