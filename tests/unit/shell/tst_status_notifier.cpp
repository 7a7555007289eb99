// The Linux tray as a panel sees it, over a private session bus: a stand-in
// StatusNotifierWatcher takes the item; the item's icon, tooltip and menu are
// read and its entries clicked over D-Bus, as a panel does, with the real
// tray controller behind them.
#include "shell_harness.h"

#include <core/desktop/panel_tone.h>
#include <core/desktop/status_notifier_tray.h>
#include <core/desktop/tray_controller.h>
#include <core/providers/connection_notifier.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>
#include <QtEndian>

using namespace selu;
using namespace selu::test;

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// The panel's side: takes items, as the desktop's tray host does.
class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
public:
    QStringList items;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service) { items << service; }
};

// A bus connection of its own per role: the default session connection holds
// back signals until an application's event loop runs.
QDBusConnection busFor(const QString &role)
{
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, role);
}

struct Panel {
    QDBusConnection bus = busFor(QStringLiteral("panel"));
    Watcher watcher;

    bool start()
    {
        return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher, QDBusConnection::ExportAllSlots)
            && bus.registerService(kWatcherService);
    }
    ~Panel()
    {
        bus.unregisterService(kWatcherService);
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }

    QDBusMessage call(const QString &service, const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        return bus.call(message, QDBus::BlockWithGui, 5000);
    }
    QVariant property(const QString &service, const QString &name)
    {
        const QDBusMessage reply = call(service, QStringLiteral("/StatusNotifierItem"),
                                        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.kde.StatusNotifierItem"), name});
        if (reply.type() != QDBusMessage::ReplyMessage)
            throw std::runtime_error(reply.errorMessage().toStdString());
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
};

struct Picture {
    int width = 0;
    int height = 0;
    QByteArray data;
};

QList<Picture> picturesFrom(const QDBusArgument &arg)
{
    QList<Picture> pictures;
    arg.beginArray();
    while (!arg.atEnd()) {
        Picture p;
        arg.beginStructure();
        arg >> p.width >> p.height >> p.data;
        arg.endStructure();
        pictures << p;
    }
    arg.endArray();
    return pictures;
}

// The tooltip's title.
QString toolTipTitle(const QVariant &value)
{
    const auto arg = value.value<QDBusArgument>();
    QString iconName;
    QString title;
    QString text;
    arg.beginStructure();
    arg >> iconName;
    picturesFrom(arg);
    arg >> title >> text;
    arg.endStructure();
    return title;
}

// The menu as the panel shows it: each child's id and its label, or "-" for a separator.
struct MenuRow {
    int id = 0;
    QString label;
};

QList<MenuRow> menuOf(Panel &panel, const QString &service, uint *revision = nullptr)
{
    const QDBusMessage reply = panel.call(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                                          QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw std::runtime_error(reply.errorMessage().toStdString());
    if (revision)
        *revision = reply.arguments().value(0).toUInt();
    const auto root = reply.arguments().value(1).value<QDBusArgument>();
    int rootId = -1;
    QVariantMap rootProperties;
    QList<MenuRow> rows;
    root.beginStructure();
    root >> rootId >> rootProperties;
    root.beginArray();
    while (!root.atEnd()) {
        QDBusVariant wrapped;
        root >> wrapped;
        const auto child = wrapped.variant().value<QDBusArgument>();
        MenuRow row;
        QVariantMap properties;
        child.beginStructure();
        child >> row.id >> properties;
        child.endStructure();
        row.label = properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")
            ? QStringLiteral("-")
            : properties.value(QStringLiteral("label")).toString();
        rows << row;
    }
    root.endArray();
    root.endStructure();
    return rows;
}

QStringList labelsOf(const QList<MenuRow> &rows)
{
    QStringList labels;
    for (const MenuRow &row : rows)
        labels << row.label;
    return labels;
}

// Clicks the entry with this label, as the panel does.
void click(Panel &panel, const QString &service, const QString &label)
{
    for (const MenuRow &row : menuOf(panel, service)) {
        if (row.label == label) {
            const QDBusMessage reply =
                panel.call(service, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                           QStringLiteral("Event"),
                           {row.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no entry ") + label));
}

struct TrayFixture {
    ShellHarness h;
    StatusNotifierTray tray{busFor(QStringLiteral("app")), nullptr};
    QWindow window;
    int quits = 0;
    std::unique_ptr<TrayController> controller;

    TrayFixture()
    {
        h.scriptRecommended(serverJson(7, QStringLiteral("Nairobi")));
        h.scriptFreeConnect();
        window.resize(420, 760);
        window.show();
        controller = std::make_unique<TrayController>(*h.container, tray, &window, [this] { ++quits; });
        await(controller->init());
    }
    VpnConnectionState state() { return h.get<ConnectionNotifier>().connectionState(); }
};

} // namespace

class TestStatusNotifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (!busFor(QStringLiteral("probe")).isConnected())
            QSKIP("no session bus (run under dbus-run-session)");
    }

    void aPanelShowsTheItemAndItsMenuDoesTheActions()
    {
        // GNOME's top bar is dark: the icon's outline is drawn light.
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        Panel panel;
        QVERIFY(panel.start());
        TrayFixture f;
        QTRY_VERIFY(f.tray.isAvailable());
        const QString item = f.tray.serviceName();
        QCOMPARE(panel.watcher.items, QStringList{item});

        QCOMPARE(panel.property(item, QStringLiteral("Title")).toString(), QStringLiteral("Selu VPN"));
        QCOMPARE(panel.property(item, QStringLiteral("Status")).toString(), QStringLiteral("Active"));
        QCOMPARE(panel.property(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));
        QCOMPARE(toolTipTitle(panel.property(item, QStringLiteral("ToolTip"))), QStringLiteral("Selu VPN — Disconnected"));
        const QList<Picture> pictures =
            picturesFrom(panel.property(item, QStringLiteral("IconPixmap")).value<QDBusArgument>());
        QCOMPARE(pictures.size(), 1);
        const QImage expected =
            trayImageForPanel(QImage(QStringLiteral(":/assets/icons/tray_disconnected.png")), PanelTone::Dark)
                .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(pictures[0].width, expected.width());
        QCOMPARE(pictures[0].height, expected.height());
        QCOMPARE(pictures[0].data.size(), qsizetype(expected.width()) * expected.height() * 4);
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const auto *at = reinterpret_cast<const uchar *>(pictures[0].data.constData())
                    + (qsizetype(y) * expected.width() + x) * 4;
                QCOMPARE(qFromBigEndian<quint32>(at), expected.pixel(x, y));
            }
        }

        uint revision = 0;
        QCOMPARE(labelsOf(menuOf(panel, item, &revision)),
                 (QStringList{QStringLiteral("Connect"), QStringLiteral("Show Selu VPN"), QStringLiteral("-"),
                              QStringLiteral("Quit")}));

        // A click on the icon and "Show Selu VPN" bring the window back.
        f.window.hide();
        panel.call(item, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                   QStringLiteral("Activate"), {0, 0});
        QTRY_VERIFY(f.window.isVisible());
        f.window.hide();
        click(panel, item, QStringLiteral("Show Selu VPN"));
        QTRY_VERIFY(f.window.isVisible());

        // "Connect" connects to the recommended server; the menu, the
        // tooltip and the panel's copy follow.
        click(panel, item, QStringLiteral("Connect"));
        QTRY_COMPARE(f.state(), VpnConnectionState::connected);
        QTRY_COMPARE(toolTipTitle(panel.property(item, QStringLiteral("ToolTip"))),
                     QStringLiteral("Selu VPN — Connected · Nairobi"));
        uint connectedRevision = 0;
        QCOMPARE(menuOf(panel, item, &connectedRevision).value(0).label, QStringLiteral("Disconnect"));
        QVERIFY(connectedRevision > revision);
        click(panel, item, QStringLiteral("Disconnect"));
        QTRY_COMPARE(f.state(), VpnConnectionState::disconnected);

        click(panel, item, QStringLiteral("Quit"));
        QTRY_COMPARE(f.quits, 1);
        QVERIFY(!f.window.isVisible());
    }

    // Without a panel the log says so and closing the window quits rather
    // than hiding it out of reach; a panel that starts later takes the item.
    void withoutAPanelTheWindowStaysTheWayIn()
    {
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no StatusNotifierWatcher answers")));
        TrayFixture f;
        QVERIFY(!f.tray.isAvailable());
        f.window.close();
        QTRY_COMPARE(f.quits, 1);

        Panel panel;
        QVERIFY(panel.start());
        QTRY_COMPARE(panel.watcher.items, QStringList{f.tray.serviceName()});
        QTRY_VERIFY(f.tray.isAvailable());
    }
};

QTEST_MAIN(TestStatusNotifier)
#include "tst_status_notifier.moc"
