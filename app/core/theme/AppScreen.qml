import QtQuick
import QtQuick.Controls
import Selu

// The frame of a routed screen: the properties every page receives from the
// router, the window background, a snack bar of its own, Esc to close the
// page when something lies below it, and the keyboard focus handed to the
// page when it comes on top, so that Tab starts in it.
Page {
    id: screen
    property string routePath
    property var params: ({})
    property string routeError
    property string screenName
    // Esc pops this page when the router can pop.
    property bool popOnEscape: true
    // What gets the keyboard focus when the page comes on top (the page itself when unset).
    property Item initialFocusItem: null
    readonly property alias snackBar: snack

    // A short message at the bottom; 4 seconds unless told.
    function showSnack(message, durationMs) {
        snack.durationMs = durationMs === undefined ? 4000 : durationMs
        snack.show(message)
    }

    background: Rectangle { color: AppTheme.colors.background }
    focus: true
    // Qt reads a page as a tab of the window: its name is the title bar's
    // title, or the page's own `title` where it has no title bar.
    Accessible.name: header && header.title !== undefined ? header.title : title

    StackView.onActivated: (screen.initialFocusItem || screen).forceActiveFocus()

    Keys.onEscapePressed: (event) => {
        if (screen.popOnEscape && AppScope.router.canPop) {
            event.accepted = true
            AppScope.router.pop()
        } else {
            event.accepted = false
        }
    }

    SnackBar {
        id: snack
        objectName: "screenSnackBar"
        parent: screen.contentItem
    }
}
