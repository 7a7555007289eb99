/*
 * Ties the tray, the window and the VPN connection together. State changes flow to the tray as
 * icon, tooltip and menu; clicks, menu choices and the window's shortcuts flow back as calls here.
 * Closing the window is intercepted: it hides while a tray icon is available and quits otherwise.
 * The ways to quit meet in quit(), which disconnects before the window is destroyed.
 */
#include "tray_controller.h"

#include "desktop_actions.h"

#include "core/providers/connection_notifier.h"
#include "core/providers/server_catalogue.h"
#include "core/providers/state_container.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QWindow>

Q_LOGGING_CATEGORY(lcTray, "selu.tray")

namespace selu {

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
    // Before setMenu, because a host may only be able to attach a menu once its icon exists.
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
    // The signal reports later changes only, so the disconnected look set above is corrected here
    // if a connection already exists.
    onStateChanged();
    co_return;
}

void TrayController::onStateChanged()
{
    auto &connection = m_container.get<ConnectionNotifier>();
    const VpnConnectionState state = connection.connectionState();
    // Stays empty without a connected server, and the presentation is then made from the state
    // alone.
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

// A failed look-up is logged and leaves the server empty, so nothing is connected and no exception
// from it gets out to the detached caller.
QCoro::Task<void> TrayController::connectRecommended()
{
    // The controller may be destroyed during the wait, so members are touched only after this
    // pointer has been checked.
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
    // Set before the first wait, so a second request during the disconnect returns at once instead
    // of running the shutdown twice.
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
    // No more tray updates from here on, as the window and the app are being taken down.
    disconnect(m_subscription);
    // Must be off before close() below, or the filter would refuse that close too.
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
        // Refuses the close for now. When quitting, the window goes later, from quit() itself.
        event->ignore();
        if (m_tray.isAvailable())
            onWindowClose();
        else
            (void)quit();
        // The event stops here and does not reach the window.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace selu
