#pragma once

#include "tray_controller.h"

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace selu {

// The macOS menu-bar icon through Qt Widgets' QSystemTrayIcon, the one part
// of the app that needs Widgets there. The menu bar draws the icon as it is.
class SystemTrayIconHost final : public TrayIconHost {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemTrayIconHost)
public:
    explicit SystemTrayIconHost(QObject *parent = nullptr);
    ~SystemTrayIconHost() override;

    void initialize(const QString &iconAsset, const QString &tooltip) override;
    void setIcon(const QString &iconAsset) override;
    void setToolTip(const QString &tooltip) override;
    void setMenu(const QList<TrayMenuEntry> &entries) override;
    [[nodiscard]] bool isAvailable() const override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
};

} // namespace selu
