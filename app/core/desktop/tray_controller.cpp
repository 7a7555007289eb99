#include "tray_controller.h"

#include "desktop_actions.h"
#ifndef Q_OS_MACOS
#include "panel_tone_watcher.h"
#endif

#include "core/providers/connection_notifier.h"
#include "core/providers/server_catalogue.h"
#include "core/providers/state_container.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWindow>

Q_LOGGING_CATEGORY(lcTray, "selu.tray")

namespace selu {

namespace {
QIcon iconFor(const QString &asset, PanelTone tone)
{
    return QIcon(QPixmap::fromImage(trayImageForPanel(QImage(QStringLiteral(":/") + asset), tone)));
}
} // namespace

// --- SystemTrayIconHost -----------------------------------------------------

SystemTrayIconHost::SystemTrayIconHost(QObject *parent)
    : TrayIconHost(parent)
{
#ifndef Q_OS_MACOS
    m_panel = std::make_unique<PanelToneWatcher>();
    m_tone = m_panel->tone();
    connect(m_panel.get(), &PanelToneWatcher::toneChanged, this, [this](PanelTone tone) {
        m_tone = tone;
        if (m_icon)
            m_icon->setIcon(iconFor(m_asset, m_tone));
    });
#endif
}

SystemTrayIconHost::~SystemTrayIconHost() = default;

void SystemTrayIconHost::initialize(const QString &iconAsset, const QString &tooltip)
{
    m_asset = iconAsset;
    m_icon = std::make_unique<QSystemTrayIcon>(iconFor(iconAsset, m_tone));
    m_icon->setToolTip(tooltip);
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT iconClicked();
    });
    // Without a tray host the icon stays hidden and everything else still works.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_icon->show();
}

void SystemTrayIconHost::setIcon(const QString &iconAsset)
{
    m_asset = iconAsset;
    if (m_icon)
        m_icon->setIcon(iconFor(iconAsset, m_tone));
}

void SystemTrayIconHost::setToolTip(const QString &tooltip)
{
    if (m_icon)
        m_icon->setToolTip(tooltip);
}

void SystemTrayIconHost::setMenu(const QList<TrayMenuEntry> &entries)
{
    auto menu = std::make_unique<QMenu>();
    for (const TrayMenuEntry &entry : entries) {
        if (entry.action == TrayMenuEntry::Action::Separator) {
            menu->addSeparator();
            continue;
        }
        const auto action = entry.action;
        menu->addAction(entry.label, this, [this, action] { Q_EMIT menuTriggered(action); });
    }
    if (m_icon)
        m_icon->setContextMenu(menu.get());
    // The old menu may be the one whose click is being handled right now.
    if (m_menu)
        m_menu.release()->deleteLater();
    m_menu = std::move(menu);
}

bool SystemTrayIconHost::isAvailable() const
{
    return m_icon && m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

// --- TrayController ---------------------------------------------------------

TrayController::TrayController(StateContainer &container, TrayIconHost &tray, QWindow *window,
                               std::function<void()> quitApp, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_tray(tray)
    , m_window(window)
    , m_quitApp(quitApp ? std::move(quitApp) : [] { QCoreApplication::quit(); })
{
}

TrayController::~TrayController()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

QCoro::Task<void> TrayController::init()
{
    // 1. Closing the window asks us first.
    m_preventClose = true;
    if (m_window)
        m_window->installEventFilter(this);

    // 2-4. The icon, its first menu and its click.
    const TrayPresentation first = trayPresentation(VpnConnectionState::disconnected);
    m_tray.initialize(first.iconAsset, first.tooltip);
    m_tray.setMenu(trayMenu(VpnConnectionState::disconnected));
    connect(&m_tray, &TrayIconHost::iconClicked, this, &TrayController::showWindow);
    connect(&m_tray, &TrayIconHost::menuTriggered, this, &TrayController::onMenu);
    // The window's quit shortcut ends the app the same way as the menu's "Quit".
    auto &actions = m_container.get<DesktopActions>();
    connect(&actions, &DesktopActions::quitRequested, this, [this] { (void)quit(); });
    connect(&actions, &DesktopActions::hideRequested, this, [this] {
        if (m_tray.isAvailable())
            onWindowClose();
    });

    // 5. Follow the connection, starting with its current state.
    auto &connection = m_container.get<ConnectionNotifier>();
    m_subscription = connect(&connection, &ConnectionNotifier::connectionStateChanged, this,
                             &TrayController::onStateChanged);
    onStateChanged();
    co_return;
}

void TrayController::onStateChanged()
{
    auto &connection = m_container.get<ConnectionNotifier>();
    const VpnConnectionState state = connection.connectionState();
    std::optional<QString> label;
    if (const auto &server = connection.connectedServer())
        label = server->city;
    const TrayPresentation look = trayPresentation(state, label);
    m_tray.setIcon(look.iconAsset);
    m_tray.setToolTip(look.tooltip);
    m_tray.setMenu(trayMenu(state));
}

void TrayController::onMenu(TrayMenuEntry::Action action)
{
    switch (action) {
    case TrayMenuEntry::Action::Connect:
        // Detached: connectRecommended never throws.
        (void)connectRecommended();
        break;
    case TrayMenuEntry::Action::Disconnect:
        (void)m_container.get<ConnectionNotifier>().disconnectAsync();
        break;
    case TrayMenuEntry::Action::ShowWindow:
        showWindow();
        break;
    case TrayMenuEntry::Action::Quit:
        (void)quit();
        break;
    case TrayMenuEntry::Action::Separator:
        break;
    }
}

QCoro::Task<void> TrayController::connectRecommended()
{
    QPointer<TrayController> self(this);
    std::optional<Server> server;
    try {
        server = co_await m_container.get<ServerCatalogue>().recommendedServer().future();
    } catch (const std::exception &e) {
        qCDebug(lcTray).noquote() << "TrayController: no recommended server:" << e.what();
    }
    if (!self || !server)
        co_return;
    co_await m_container.get<ConnectionNotifier>().connectAsync(*server);
}

void TrayController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void TrayController::onWindowClose()
{
    if (m_window)
        m_window->hide();
}

QCoro::Task<void> TrayController::quit()
{
    if (m_quitting)
        co_return;
    m_quitting = true;
    QPointer<TrayController> self(this);
    try {
        // No look-up of the public address, no ad and no new work waits on the way out.
        co_await m_container.get<ConnectionNotifier>().quitAsync();
    } catch (...) {
        // The quit goes on whatever the disconnect did.
    }
    if (!self)
        co_return;
    disconnect(m_subscription);
    m_preventClose = false;
    if (m_window) {
        m_window->removeEventFilter(this);
        m_window->close();
        m_window->destroy();
    }
    m_quitApp();
}

bool TrayController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && m_preventClose) {
        event->ignore();
        if (m_tray.isAvailable())
            onWindowClose();
        else
            (void)quit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace selu
