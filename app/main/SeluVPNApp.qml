import QtQuick
import QtQuick.Controls
import Selu

// The app root: the router's pages in the theme the settings ask for, and
// the offer to switch to an access token that arrives by link while signed in.
Item {
    id: root
    objectName: "appRoot"

    AppRootController {
        id: controller
        // A new pending token schedules the dialog after the current frame.
        onPendingTokenChanged: if (pendingToken.length > 0) Qt.callLater(root.offerSwitch)
        onSwitchFailed: (message) => snack.show(message, AppTheme.snackRed)
    }

    Binding {
        target: AppTheme
        property: "mode"
        value: controller.themeMode
    }

    // What the "system" mode follows.
    SystemPalette { id: desktop }
    Binding {
        target: AppTheme
        property: "systemDark"
        value: desktop.window.hslLightness < 0.5
    }

    function offerSwitch() {
        if (controller.pendingToken.length > 0) {
            tokenDialog.wanted = true
            tokenDialog.made.open()
        }
    }

    focus: true
    RouterView {
        id: routerView
        anchors.fill: parent
        focus: true
        router: AppScope.router
    }

    // Desktop keys. Esc that no page, sheet or dialog took: a page left
    // alone on the stack by a big move goes home (its way back); home and the
    // start pages send the window to the tray, as Ctrl+W does through the
    // window's close button. Ctrl+Q quits, disconnecting first.
    Keys.onEscapePressed: (event) => {
        event.accepted = true
        if (AppScope.router.backGoesHome)
            AppScope.router.back()
        else
            AppScope.desktop.requestHide()
    }
    Shortcut {
        sequence: "Ctrl+W"
        context: Qt.ApplicationShortcut
        onActivated: if (root.Window.window) root.Window.window.close()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: AppScope.desktop.requestQuit()
    }

    // The dialogs and the ad overlay are made the first time they are needed.
    PopupOnFirstUse {
        id: tokenDialog
        popup: TokenSwitchDialog {
            token: controller.pendingToken
            onKeepCurrent: controller.keepCurrent()
            onSwitchToken: controller.switchToken()
        }
    }

    SnackBar {
        id: snack
    }

    // Neither hidden to the tray nor minimised.
    readonly property bool windowShown: root.Window.window !== null && root.Window.window.visible
                                        && root.Window.window.visibility !== Window.Minimized
                                        && root.Window.window.visibility !== Window.Hidden
    // The elapsed time ticks, and the statistics are polled, only for a
    // window that shows them.
    Binding {
        target: AppScope.connection
        property: "elapsedShown"
        value: root.windowShown
    }
    Binding {
        target: AppScope.sessionStats
        property: "shown"
        value: root.windowShown
    }

    // The free tier's ads: the consent question and the full-window ad, above
    // every page and sheet. An ad appears only while the window is on screen.
    Binding {
        target: AppScope.monetization.adSurface
        property: "presentable"
        value: root.windowShown
    }
    PopupOnFirstUse {
        wanted: AppScope.monetization.adSurface.consentPending
        popup: AdConsentDialog {
            surface: AppScope.monetization.adSurface
        }
    }
    PopupOnFirstUse {
        wanted: AppScope.monetization.adSurface.showing
        popup: AdOverlay {
            surface: AppScope.monetization.adSurface
        }
    }

    // A connection error shows whatever page is on top (the tray can cause
    // one while a pushed page covers home).
    Connections {
        target: AppScope.connection
        function onConnectionErrorChanged() {
            const message = AppScope.connection.connectionError
            if (message && message.length > 0) {
                snack.show(message)
                AppScope.connection.clearConnectionError()
            }
        }
    }
}
