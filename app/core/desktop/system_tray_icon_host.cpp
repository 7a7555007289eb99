/*
 * Wraps QSystemTrayIcon and turns its clicks and menu choices into the host's signals. initialize
 * must come first: until then icon and tooltip changes are dropped, and a menu is kept but not
 * attached to an icon.
 */
#include "system_tray_icon_host.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace selu {

namespace {
QIcon iconFor(const QString &asset)
{
    return QIcon(QStringLiteral(":/") + asset);
}
} // namespace

SystemTrayIconHost::SystemTrayIconHost(QObject *parent)
    : TrayIconHost(parent)
{
}

SystemTrayIconHost::~SystemTrayIconHost() = default;

void SystemTrayIconHost::initialize(const QString &iconAsset, const QString &tooltip)
{
    m_icon = std::make_unique<QSystemTrayIcon>(iconFor(iconAsset));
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
    if (m_icon)
        m_icon->setIcon(iconFor(iconAsset));
}

void SystemTrayIconHost::setToolTip(const QString &tooltip)
{
    if (m_icon)
        m_icon->setToolTip(tooltip);
}

void SystemTrayIconHost::setMenu(const QList<TrayMenuEntry> &entries)
{
    // Built anew for each call and kept in m_menu, because setContextMenu does not take ownership.
    auto menu = std::make_unique<QMenu>();
    for (const TrayMenuEntry &entry : entries) {
        if (entry.action == TrayMenuEntry::Action::Separator) {
            menu->addSeparator();
            continue;
        }
        // Copied because the lambda outlives the caller's list.
        const auto action = entry.action;
        menu->addAction(entry.label, this, [this, action] { Q_EMIT menuTriggered(action); });
    }
    // The icon gets the new menu before the old one is given up, so it does not point to a deleted
    // menu.
    if (m_icon)
        m_icon->setContextMenu(menu.get());
    // The old menu may be the one whose click is being handled right now.
    if (m_menu)
        m_menu.release()->deleteLater();
    m_menu = std::move(menu);
}

bool SystemTrayIconHost::isAvailable() const
{
    // Asked afresh each time, since the system tray can come and go while the app runs.
    return m_icon && m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

std::unique_ptr<TrayIconHost> makeDesktopTray()
{
    return std::make_unique<SystemTrayIconHost>();
}

} // namespace selu
