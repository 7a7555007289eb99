// The tray icon on light and dark panels: which tone the desktop gives, how
// the icon changes for it, and the settings portal read and followed over a
// private session bus.
#include "core/desktop/panel_tone.h"
#include "core/desktop/panel_tone_watcher.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace selu;

namespace {

// A stand-in for the desktop's settings portal with one value.
class Portal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 0;

public Q_SLOTS:
    // The real portal wraps the value in one variant more than the signal.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }

Q_SIGNALS:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

} // namespace

class TestPanelTone : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void toneFromTheDesktop_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<int>("scheme"); // -1: the portal said nothing
        QTest::addColumn<bool>("dark");
        QTest::newRow("GNOME's top bar is dark in light style") << "GNOME" << 2 << true;
        QTest::newRow("a GNOME-based session") << "ubuntu:GNOME" << -1 << true;
        QTest::newRow("dark scheme") << "KDE" << 1 << true;
        QTest::newRow("light scheme") << "KDE" << 2 << false;
        QTest::newRow("no preference") << "XFCE" << 0 << false;
        QTest::newRow("nothing known") << "" << -1 << false;
        QTest::newRow("unknown value") << "KDE" << 7 << false;
    }
    void toneFromTheDesktop()
    {
        QFETCH(QString, desktop);
        QFETCH(int, scheme);
        QFETCH(bool, dark);
        const auto value = scheme < 0 ? std::nullopt : std::optional<uint>(uint(scheme));
        QCOMPARE(panelTone(desktop, value) == PanelTone::Dark, dark);
    }

    // On a dark panel the outline turns light and nothing else changes.
    void iconForADarkPanel()
    {
        for (const char *state : {"connected", "connecting", "disconnected"}) {
            const QImage icon = QImage(QStringLiteral(":/assets/icons/tray_%1.png").arg(QLatin1String(state)))
                                    .convertToFormat(QImage::Format_ARGB32);
            QVERIFY(!icon.isNull());
            QCOMPARE(trayImageForPanel(icon, PanelTone::Light), icon);
            const QImage dark = trayImageForPanel(icon, PanelTone::Dark);
            int outline = 0;
            for (int y = 0; y < icon.height(); ++y) {
                for (int x = 0; x < icon.width(); ++x) {
                    const QRgb before = icon.pixel(x, y);
                    const QRgb after = dark.pixel(x, y);
                    QCOMPARE(qAlpha(after), qAlpha(before));
                    if (qAlpha(before) == 0)
                        continue;
                    if ((before & RGB_MASK) == 0x102118) {
                        ++outline;
                        QVERIFY2(qGray(after) > 200, state);
                    } else {
                        QCOMPARE(after, before);
                    }
                }
            }
            QVERIFY2(outline > 0, state);
        }
    }

    // The watcher asks the portal, then follows its changes.
    void followsThePortal()
    {
        auto portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
        if (!portalBus.isConnected())
            QSKIP("no session bus (run under dbus-run-session)");
        Portal portal;
        portal.scheme = 1;
        QVERIFY(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        // A connection of its own: the default session connection holds back
        // signals until an application's event loop runs.
        PanelToneWatcher watcher(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop")),
                                 nullptr);
        QCOMPARE(watcher.tone(), PanelTone::Light);
        QSignalSpy changes(&watcher, &PanelToneWatcher::toneChanged);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.tone(), PanelTone::Dark, 5000);

        // Another key of the same group changes nothing; the scheme does.
        Q_EMIT portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"),
                                     QDBusVariant(2u));
        Q_EMIT portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                     QDBusVariant(2u));
        QTRY_COMPARE_WITH_TIMEOUT(watcher.tone(), PanelTone::Light, 5000);
        QCOMPARE(changes.size(), 2);
        portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestPanelTone test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_panel_tone.moc"
