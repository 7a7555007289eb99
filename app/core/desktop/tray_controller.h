#pragma once

#include "tray_presentation.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWindow;

namespace selu {

class StateContainer;

// The menu-bar tray itself: an icon with a tooltip and a context menu. It
// simply shows nothing where the desktop has no tray host.
class TrayIconHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void initialize(const QString &iconAsset, const QString &tooltip) = 0;
    virtual void setIcon(const QString &iconAsset) = 0;
    virtual void setToolTip(const QString &tooltip) = 0;
    // Replaces the menu; a click on an entry emits menuTriggered with its action.
    virtual void setMenu(const QList<TrayMenuEntry> &entries) = 0;
    // Whether an icon can be seen at all right now.
    [[nodiscard]] virtual bool isAvailable() const = 0;

Q_SIGNALS:
    void iconClicked();
    void menuTriggered(selu::TrayMenuEntry::Action action);
};

// The desktop's tray: a StatusNotifierItem on Linux, QSystemTrayIcon on macOS.
[[nodiscard]] std::unique_ptr<TrayIconHost> makeDesktopTray();

// Owns the tray icon: its image, tooltip and menu follow the connection
// state; the menu connects, disconnects, shows the window and quits. Closing
// the window only hides it, so the app and the tunnel keep running until
// "Quit", which takes the tunnel down first. Where no tray icon can be seen,
// hiding would strand an invisible app, so closing quits the same way.
class TrayController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrayController)
public:
    // `quitApp` ends the process once the window is gone (QCoreApplication::quit
    // in the app; tests pass their own).
    TrayController(StateContainer &container, TrayIconHost &tray, QWindow *window,
                   std::function<void()> quitApp = {}, QObject *parent = nullptr);
    ~TrayController() override;

    QCoro::Task<void> init();
    void onWindowClose();
    // Disconnects (any failure ignored), stops following the state, lets the
    // window close and destroys it, which ends the app.
    QCoro::Task<void> quit();

    // The menu's "Connect": the recommended server, awaited; nothing without one.
    QCoro::Task<void> connectRecommended();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onStateChanged();
    void onMenu(TrayMenuEntry::Action action);
    void showWindow();

    StateContainer &m_container;
    TrayIconHost &m_tray;
    QPointer<QWindow> m_window;
    std::function<void()> m_quitApp;
    QMetaObject::Connection m_subscription;
    bool m_preventClose = false;
    bool m_quitting = false;
};

} // namespace selu
