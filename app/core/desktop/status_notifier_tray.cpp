/*
 * Publishes a tray icon and its menu on the session bus and answers the panel's questions about
 * them. StatusNotifierTray holds the state (image, tooltip, entries, revision), and two adaptors
 * read it live through a reference, so a change is stored first and announced second, and the
 * panel then fetches it. initialize exports both objects, takes a bus name and only then registers
 * with the watcher, again whenever a new watcher appears. Clicks come back through the adaptors
 * and leave as queued signals, after the bus call has returned.
 */
#include "status_notifier_tray.h"

#include "panel_tone_watcher.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QVariantMap>
#include <QtEndian>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcStatusNotifier, "selu.tray")

// The wire types of the two interfaces.
namespace selu::sni {

// One picture of the icon: width, height, ARGB32 pixels in network byte order.
struct Pixmap {
    int width = 0;
    int height = 0;
    // Rows follow each other without padding, so the size is width * height * 4 bytes.
    QByteArray data;
};
using PixmapList = QList<Pixmap>;

// The order of the fields is the order on the wire, (sa(iiay)ss).
struct ToolTip {
    QString iconName;
    PixmapList pixmaps;
    QString title;
    QString text;
};

// A menu node with its children, each child wrapped in a variant.
struct MenuLayout {
    // 0 is the root; any other id n stands for entry n - 1 of the tray's list.
    int id = 0;
    QVariantMap properties;
    QList<MenuLayout> children;
};

struct MenuItem {
    int id = 0;
    QVariantMap properties;
};
using MenuItemList = QList<MenuItem>;

struct MenuItemKeys {
    int id = 0;
    QStringList names;
};
using MenuItemKeysList = QList<MenuItemKeys>;

struct MenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using MenuEventList = QList<MenuEvent>;

} // namespace selu::sni

// The macro has to stand outside any namespace, so selu::sni is closed above and opened again
// below.
Q_DECLARE_METATYPE(selu::sni::Pixmap)
Q_DECLARE_METATYPE(selu::sni::ToolTip)
Q_DECLARE_METATYPE(selu::sni::MenuLayout)
Q_DECLARE_METATYPE(selu::sni::MenuItem)
Q_DECLARE_METATYPE(selu::sni::MenuItemKeys)
Q_DECLARE_METATYPE(selu::sni::MenuEvent)

namespace selu::sni {

// The operators define the D-Bus signature, here (iiay). Each pair must write and read the same
// fields in the same order, or the panel rejects or misreads the value.
QDBusArgument &operator<<(QDBusArgument &arg, const Pixmap &p)
{
    arg.beginStructure();
    arg << p.width << p.height << p.data;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, Pixmap &p)
{
    arg.beginStructure();
    arg >> p.width >> p.height >> p.data;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const ToolTip &t)
{
    arg.beginStructure();
    arg << t.iconName << t.pixmaps << t.title << t.text;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, ToolTip &t)
{
    arg.beginStructure();
    arg >> t.iconName >> t.pixmaps >> t.title >> t.text;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const MenuLayout &l)
{
    arg.beginStructure();
    arg << l.id << l.properties;
    // The element type is a variant, not MenuLayout: a D-Bus signature cannot contain itself.
    // Naming it up front also gives an empty list of children its proper type.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const MenuLayout &child : l.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, MenuLayout &l)
{
    arg.beginStructure();
    arg >> l.id >> l.properties;
    // The target may be in use already; without this the new children would be added to the old
    // ones.
    l.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant wrapped;
        arg >> wrapped;
        MenuLayout child;
        // A structure inside a variant arrives as a QDBusArgument that is still to be read, so
        // this recurses until a node has no children.
        wrapped.variant().value<QDBusArgument>() >> child;
        l.children << child;
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const MenuItem &i)
{
    arg.beginStructure();
    arg << i.id << i.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, MenuItem &i)
{
    arg.beginStructure();
    arg >> i.id >> i.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const MenuItemKeys &k)
{
    arg.beginStructure();
    arg << k.id << k.names;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, MenuItemKeys &k)
{
    arg.beginStructure();
    arg >> k.id >> k.names;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const MenuEvent &e)
{
    arg.beginStructure();
    arg << e.id << e.eventId << e.data << e.timestamp;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, MenuEvent &e)
{
    arg.beginStructure();
    arg >> e.id >> e.eventId >> e.data >> e.timestamp;
    arg.endStructure();
    return arg;
}

namespace {

// Must run before the objects are registered, since Qt cannot marshal the adaptors' custom types
// until it knows them. The static makes repeated calls free.
void registerTypes()
{
    static const bool once = [] {
        qDBusRegisterMetaType<Pixmap>();
        qDBusRegisterMetaType<PixmapList>();
        qDBusRegisterMetaType<ToolTip>();
        qDBusRegisterMetaType<MenuLayout>();
        qDBusRegisterMetaType<MenuItem>();
        qDBusRegisterMetaType<MenuItemList>();
        qDBusRegisterMetaType<MenuItemKeys>();
        qDBusRegisterMetaType<MenuItemKeysList>();
        qDBusRegisterMetaType<MenuEvent>();
        qDBusRegisterMetaType<MenuEventList>();
        return true;
    }();
    Q_UNUSED(once);
}

// Gives one picture in the image's own size, or an empty list for a null image. A 2x1 image yields
// 8 bytes.
PixmapList pixmapsOf(const QImage &image)
{
    if (image.isNull())
        return {};
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    Pixmap p{argb.width(), argb.height(), QByteArray()};
    // Widened before multiplying, so the product is not computed in int.
    p.data.resize(qsizetype(argb.width()) * argb.height() * 4);
    auto *out = reinterpret_cast<uchar *>(p.data.data());
    for (int y = 0; y < argb.height(); ++y) {
        // A QRgb is a number in the machine's byte order. Written big-endian, 0xFF102118 becomes
        // the bytes FF 10 21 18, which is alpha, red, green, blue on any machine.
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x, out += 4)
            qToBigEndian<quint32>(line[x], out);
    }
    return {p};
}

} // namespace

// org.kde.StatusNotifierItem at /StatusNotifierItem.
class ItemAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(QString IconName READ empty)
    Q_PROPERTY(selu::sni::PixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(selu::sni::PixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(selu::sni::PixmapList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(selu::sni::ToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    ItemAdaptor(QObject *object, StatusNotifierTray &tray)
        : QDBusAbstractAdaptor(object)
        , m_tray(tray)
    {
    }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("seluvpn"); }
    QString title() const { return QStringLiteral("Selu VPN"); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString empty() const { return {}; }
    // Converted anew on each read. NewIcon carries no picture, so the panel comes back here for
    // it.
    PixmapList iconPixmap() const { return pixmapsOf(m_tray.m_image); }
    PixmapList noPixmaps() const { return {}; }
    ToolTip toolTip() const { return {QString(), {}, m_tray.m_tooltip, QString()}; }
    bool itemIsMenu() const { return false; }
    // Must be the path that kMenuPath exports the menu under, or the panel finds no menu.
    QDBusObjectPath menu() const { return QDBusObjectPath(QStringLiteral("/MenuBar")); }

public Q_SLOTS:
    // The panel shows the menu from the Menu property itself.
    void ContextMenu(int, int) {}
    // Queued so that the click is handled from the event loop, after this bus call has returned.
    // The tray is the context object, so the call is dropped if the tray is gone by then.
    void Activate(int, int)
    {
        QMetaObject::invokeMethod(
            &m_tray, [tray = &m_tray] { Q_EMIT tray->iconClicked(); }, Qt::QueuedConnection);
    }
    // Does nothing, but has to exist so that the panel gets a reply instead of an unknown-method
    // error.
    void SecondaryActivate(int, int) {}
    void Scroll(int, const QString &) {}

Q_SIGNALS:
    // An adaptor's signals are relayed to the bus under their C++ names, so these names are part
    // of the interface.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    StatusNotifierTray &m_tray;
};

// com.canonical.dbusmenu at /MenuBar: the root (id 0) and one item per entry (ids from 1).
class MenuAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    MenuAdaptor(QObject *object, StatusNotifierTray &tray)
        : QDBusAbstractAdaptor(object)
        , m_tray(tray)
    {
    }

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    // Parent 0 marks the whole menu as outdated. The revision must be raised before this call,
    // because it is sent along.
    void layoutChanged() { Q_EMIT LayoutUpdated(m_tray.m_revision, 0); }

public Q_SLOTS:
    // On the wire the returned revision is the first result and the layout the second. Depth 0
    // gives the node alone; -1, 1 or more give the same answer, as the menu has one level. With
    // three entries the root gets children 1, 2 and 3. An unknown parent comes back with no
    // properties and no children.
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames, selu::sni::MenuLayout &layout)
    {
        layout = MenuLayout{parentId, properties(parentId, propertyNames), {}};
        if (parentId == 0 && recursionDepth != 0) {
            for (int id = 1; id <= m_tray.m_entries.size(); ++id)
                layout.children << MenuLayout{id, properties(id, propertyNames), {}};
        }
        return m_tray.m_revision;
    }

    selu::sni::MenuItemList GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames)
    {
        // Unknown ids are left out, so the answer can be shorter than the request.
        MenuItemList items;
        for (const int id : ids) {
            if (known(id))
                items << MenuItem{id, properties(id, propertyNames)};
        }
        return items;
    }

    QDBusVariant GetProperty(int id, const QString &name)
    {
        return QDBusVariant(properties(id, {name}).value(name));
    }

    void Event(int id, const QString &eventId, const QDBusVariant &, uint)
    {
        // Other events, such as hovering, are ignored. The id is not checked here because
        // activateEntry does that.
        if (eventId == QLatin1String("clicked"))
            m_tray.activateEntry(id);
    }

    // Unknown ids are returned and do not stop the rest: with three entries, clicks on 2 and 9
    // activate entry 2 and return [9]. A click on the root is known but triggers nothing.
    QList<int> EventGroup(const selu::sni::MenuEventList &events)
    {
        QList<int> unknown;
        for (const MenuEvent &event : events) {
            if (!known(event.id))
                unknown << event.id;
            else if (event.eventId == QLatin1String("clicked"))
                m_tray.activateEntry(event.id);
        }
        return unknown;
    }

    // False means no refresh is needed before showing; setMenu has already announced the latest
    // layout.
    bool AboutToShow(int) { return false; }

    // The returned list names menus that need a refresh, so it is empty; unknown ids go out
    // through the second result.
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
    {
        for (const int id : ids) {
            if (!known(id))
                idErrors << id;
        }
        return {};
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const selu::sni::MenuItemList &updated, const selu::sni::MenuItemKeysList &removed);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // The upper bound is inclusive because ids start at 1: with five entries, 0 to 5 are known.
    bool known(int id) const { return id >= 0 && id <= m_tray.m_entries.size(); }

    // Builds the full set first and then narrows it to the wanted names. An empty list of names
    // means all of them, and names the item does not have are skipped. An unknown id has no
    // properties.
    QVariantMap properties(int id, const QStringList &wanted) const
    {
        QVariantMap all;
        if (id == 0) {
            all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        } else if (known(id)) {
            const TrayMenuEntry &entry = m_tray.m_entries.at(id - 1);
            if (entry.action == TrayMenuEntry::Action::Separator) {
                all.insert(QStringLiteral("type"), QStringLiteral("separator"));
            } else {
                all.insert(QStringLiteral("label"), entry.label);
                all.insert(QStringLiteral("enabled"), true);
                all.insert(QStringLiteral("visible"), true);
            }
        }
        if (wanted.isEmpty())
            return all;
        QVariantMap picked;
        for (const QString &name : wanted) {
            if (all.contains(name))
                picked.insert(name, all.value(name));
        }
        return picked;
    }

    StatusNotifierTray &m_tray;
};

} // namespace selu::sni

namespace selu {

namespace {
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");

// An asset that cannot be loaded gives a null image, which passes through unchanged and ends as an
// empty pixmap list.
QImage imageFor(const QString &asset, PanelTone tone)
{
    return trayImageForPanel(QImage(QStringLiteral(":/") + asset), tone);
}
} // namespace

StatusNotifierTray::StatusNotifierTray(QObject *parent)
    : StatusNotifierTray(QDBusConnection::sessionBus(), parent)
{
}

StatusNotifierTray::StatusNotifierTray(const QDBusConnection &bus, QObject *parent)
    : TrayIconHost(parent)
    , m_bus(bus)
    , m_panel(std::make_unique<PanelToneWatcher>(bus, nullptr))
{
    // Read directly because the watcher only reports changes: a panel that is dark from the start
    // sends no signal.
    m_tone = m_panel->tone();
    connect(m_panel.get(), &PanelToneWatcher::toneChanged, this, [this](PanelTone tone) {
        m_tone = tone;
        updateIcon();
    });
}

StatusNotifierTray::~StatusNotifierTray()
{
    // Withdrawn before the members are destroyed, since the adaptors read this object's fields
    // while they can be called.
    if (m_itemObject) {
        m_bus.unregisterObject(kMenuPath);
        m_bus.unregisterObject(kItemPath);
        m_bus.unregisterService(m_service);
    }
}

void StatusNotifierTray::initialize(const QString &iconAsset, const QString &tooltip)
{
    m_asset = iconAsset;
    m_image = imageFor(m_asset, m_tone);
    m_tooltip = tooltip;
    // The state above is stored in any case; a second call does not publish the item again.
    if (m_itemObject)
        return;
    if (!m_bus.isConnected()) {
        qCWarning(lcStatusNotifier).noquote()
            << "Tray: no session bus, so no tray icon; the window stays open until Quit";
        return;
    }
    sni::registerTypes();
    // Two objects because ExportAdaptors exports all adaptors of an object at its path; with one
    // object both interfaces would appear at both paths.
    m_itemObject = std::make_unique<QObject>();
    m_menuObject = std::make_unique<QObject>();
    // The adaptor becomes a child of the object, which deletes it and through which registerObject
    // finds it. m_item and m_menu therefore do not own anything.
    m_item = new sni::ItemAdaptor(m_itemObject.get(), *this);
    m_menu = new sni::MenuAdaptor(m_menuObject.get(), *this);
    static int s_items = 0;
    // The process id and a counter keep the name unique on the bus: the first item of process 1234
    // ends in "-1234-1".
    m_service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++s_items);
    // The name comes last, so that whoever sees it finds both objects in place. The first failure
    // skips the remaining steps.
    if (!m_bus.registerObject(kItemPath, m_itemObject.get(), QDBusConnection::ExportAdaptors)
        || !m_bus.registerObject(kMenuPath, m_menuObject.get(), QDBusConnection::ExportAdaptors)
        || !m_bus.registerService(m_service)) {
        qCWarning(lcStatusNotifier).noquote() << "Tray: the tray icon could not be published on the session bus:"
                                              << m_bus.lastError().message();
        return;
    }
    // A panel that starts (or restarts) later takes the item then.
    m_watcher = std::make_unique<QDBusServiceWatcher>(kWatcherService, m_bus,
                                                      QDBusServiceWatcher::WatchForOwnerChange);
    connect(m_watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                // Cleared for a watcher that left as well as for one that was replaced; only the
                // new one's reply sets it again.
                m_registered = false;
                if (!newOwner.isEmpty())
                    registerWithWatcher();
            });
    // The service watcher reports changes only, so a panel that is already running has to be asked
    // here.
    registerWithWatcher();
}

// Does not wait for the answer: isAvailable stays false until a reply without an error arrives.
void StatusNotifierTray::registerWithWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
                                                       kWatcherService, QStringLiteral("RegisterStatusNotifierItem"));
    // Given a bus name, the watcher looks for the item at the standard path, the one in kItemPath.
    call << m_service;
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        // Deleted later because this runs inside the object's own signal.
        done->deleteLater();
        const QDBusPendingReply<> reply = *done;
        m_registered = !reply.isError();
        if (reply.isError())
            qCWarning(lcStatusNotifier).noquote()
                << "Tray: no StatusNotifierWatcher answers on the session bus (" + reply.error().message()
                       + "), so no tray icon; the window stays open until Quit";
    });
}

void StatusNotifierTray::setIcon(const QString &iconAsset)
{
    if (iconAsset == m_asset)
        return;
    m_asset = iconAsset;
    updateIcon();
}

// Shared by a new asset and a new tone. The image is replaced before NewIcon goes out, because the
// panel answers that signal by reading it.
void StatusNotifierTray::updateIcon()
{
    // The tone can change before initialize has named an asset.
    if (m_asset.isEmpty())
        return;
    m_image = imageFor(m_asset, m_tone);
    if (m_item)
        Q_EMIT m_item->NewIcon();
}

void StatusNotifierTray::setToolTip(const QString &tooltip)
{
    if (tooltip == m_tooltip)
        return;
    m_tooltip = tooltip;
    if (m_item)
        Q_EMIT m_item->NewToolTip();
}

void StatusNotifierTray::setMenu(const QList<TrayMenuEntry> &entries)
{
    // An equal menu keeps its revision, so a state change that leaves the entries alone does not
    // make the panel reload them.
    if (entries == m_entries)
        return;
    m_entries = entries;
    // Counted even before the menu is published; GetLayout then starts with the current number.
    ++m_revision;
    if (m_menu)
        m_menu->layoutChanged();
}

void StatusNotifierTray::activateEntry(int id)
{
    // The id comes from the bus and may be outdated: after a change from five entries to four, a
    // late click on 5 ends here. 0, the root, does too.
    if (id < 1 || id > m_entries.size())
        return;
    // Copied now, because the entries may be replaced before the queued call runs.
    const TrayMenuEntry::Action action = m_entries.at(id - 1).action;
    if (action == TrayMenuEntry::Action::Separator)
        return;
    // After the bus call is answered: the action may end the app.
    QMetaObject::invokeMethod(
        this, [this, action] { Q_EMIT menuTriggered(action); }, Qt::QueuedConnection);
}

// The Qt Widgets host defines the same function, so a program can link only one of the two.
std::unique_ptr<TrayIconHost> makeDesktopTray()
{
    return std::make_unique<StatusNotifierTray>();
}

} // namespace selu

#include "status_notifier_tray.moc"
