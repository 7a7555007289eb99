#pragma once

#include "panel_tone.h"
#include "tray_controller.h"

#include <QDBusConnection>
#include <QImage>
#include <QList>
#include <QString>

#include <memory>

class QDBusServiceWatcher;

namespace selu {

class PanelToneWatcher;

namespace sni {
class ItemAdaptor;
class MenuAdaptor;
} // namespace sni

// The tray icon of Linux desktops, drawn by the panel itself: a
// StatusNotifierItem (org.kde.StatusNotifierItem) on the session bus with its
// menu as com.canonical.dbusmenu, registered with the panel's
// StatusNotifierWatcher. Needs Qt GUI and D-Bus only, not Qt Widgets. Where
// no watcher answers, the log says so and the icon is not available (closing
// the window then quits); a panel that starts later gets the icon then.
class StatusNotifierTray final : public TrayIconHost {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusNotifierTray)
public:
    explicit StatusNotifierTray(QObject *parent = nullptr);
    // The same on another bus connection (tests bring their own).
    StatusNotifierTray(const QDBusConnection &bus, QObject *parent);
    ~StatusNotifierTray() override;

    void initialize(const QString &iconAsset, const QString &tooltip) override;
    void setIcon(const QString &iconAsset) override;
    void setToolTip(const QString &tooltip) override;
    void setMenu(const QList<TrayMenuEntry> &entries) override;
    // Whether a watcher took the item.
    [[nodiscard]] bool isAvailable() const override { return m_registered; }

    // The bus name the item is published under once initialised.
    [[nodiscard]] QString serviceName() const { return m_service; }

private:
    friend class sni::ItemAdaptor;
    friend class sni::MenuAdaptor;

    void registerWithWatcher();
    void updateIcon();
    void activateEntry(int id);

    QDBusConnection m_bus;
    QString m_service;
    std::unique_ptr<QObject> m_itemObject;
    std::unique_ptr<QObject> m_menuObject;
    sni::ItemAdaptor *m_item = nullptr;
    sni::MenuAdaptor *m_menu = nullptr;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    std::unique_ptr<PanelToneWatcher> m_panel;
    PanelTone m_tone = PanelTone::Light;
    QString m_asset;
    QImage m_image;
    QString m_tooltip;
    QList<TrayMenuEntry> m_entries;
    uint m_revision = 1;
    bool m_registered = false;
};

} // namespace selu
