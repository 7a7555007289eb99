import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Selu

// The home screen: four tabs kept alive in one stack (switching only changes
// which is visible), the bottom navigation, the side drawer and the
// connection error's snack bar. It also raises the events the monetization
// hooks attach to.
Page {
    id: screen
    objectName: "homeScreen"
    property string routePath
    property var params: ({})
    property string routeError
    property string screenName

    readonly property ConnectionNotifier connection: AppScope.connection
    readonly property int tabIndex: connection ? connection.homeTabIndex : 0

    // After the shell's first frame.
    signal shellStarted()
    // The app went to the background or came back: "resumed", "paused" or "detached".
    signal lifecycleChanged(string state)
    // The user picked another tab (changes made elsewhere are not reported).
    signal tabSelected(int index)

    function selectTab(index) {
        if (index === screen.tabIndex)
            return
        screen.connection.homeTabIndex = index
        screen.tabSelected(index)
    }

    // Keyboard: the screen holds the focus while it is on top, and gets back
    // what had it when a page pushed over it closes.
    readonly property bool onTop: screen.StackView.status === StackView.Active
    property Item focusBeforeLeaving: null
    focus: true
    // Qt reads a page as a tab of the window.
    Accessible.name: "Selu VPN"
    StackView.onDeactivating: screen.focusBeforeLeaving = screen.Window.activeFocusItem
    function holds(item) {
        for (let p = item; p; p = p.parent) {
            if (p === screen)
                return true
        }
        return false
    }
    StackView.onActivated: {
        const item = screen.focusBeforeLeaving
        screen.focusBeforeLeaving = null
        if (item && item.visible && screen.holds(item))
            item.forceActiveFocus(Qt.TabFocusReason)
        else if (item && screen.tabIndex === 0)
            homePage.focusMenuButton() // the page came from the drawer
        else
            screen.forceActiveFocus()
    }

    // Ctrl+1 to Ctrl+4 pick the tabs while home is on top and nothing covers it.
    Repeater {
        model: 4
        Item {
            required property int index
            Shortcut {
                sequence: "Ctrl+" + (index + 1)
                enabled: screen.onTop
                onActivated: screen.selectTab(index)
            }
        }
    }

    // Tabs get the same properties a routed page does.
    function prepareTab(item, name, path) {
        if (item.hasOwnProperty("screenName"))
            item.screenName = name
        if (item.hasOwnProperty("routePath"))
            item.routePath = path
        if (item.hasOwnProperty("embedded"))
            item.embedded = true
    }

    background: Rectangle { color: AppTheme.colors.background }

    // The tabs, then the navigation below them: the navigation comes last in the Tab order.
    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        StackLayout {
            id: tabs
            objectName: "homeTabs"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: screen.tabIndex

            // Only the first tab is made with the window: the others wait for
            // their first visit, which keeps their pages, bindings and models
            // out of the start and the memory of a session that never opens them.
            VpnHomePage {
                id: homePage
                onMenuRequested: drawer.open()
                onDetailsRequested: details.open()
            }
            OnFirstUse {
                objectName: "serversTab"
                wanted: StackLayout.isCurrentItem
                source: AppScope.router.screenUrl("ServersScreen")
                onLoaded: screen.prepareTab(item, "ServersScreen", "/servers")
            }
            OnFirstUse {
                objectName: "statsTab"
                wanted: StackLayout.isCurrentItem
                source: AppScope.router.screenUrl("StatsScreen")
                onLoaded: screen.prepareTab(item, "StatsScreen", "/stats")
            }
            OnFirstUse {
                objectName: "profileTab"
                wanted: StackLayout.isCurrentItem
                source: AppScope.router.screenUrl("ProfileScreen")
                onLoaded: screen.prepareTab(item, "ProfileScreen", "/profile")
            }
        }

        BottomNavBar {
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            currentIndex: screen.tabIndex
            onItemTapped: (index) => screen.selectTab(index)
        }
    }

    AppDrawer {
        id: drawer
        height: screen.height
        premium: AppScope.account ? AppScope.account.isPremium : false
        signedIn: AppScope.account ? AppScope.account.authState.isAuthenticated : false
        onNavigate: (path) => AppScope.router.push(path)
        // No edge drag opens it from under a page on top.
        interactive: screen.StackView.status === StackView.Active
        // The keyboard goes back where it came from (unless a page was pushed).
        onClosed: if (screen.onTop) homePage.focusMenuButton()
    }

    ConnectionDetailsHost {
        id: details
        parent: Overlay.overlay
        interactive: screen.StackView.status === StackView.Active
        onClosed: if (screen.onTop) homePage.focusDetailsButton()
    }

    // The app is in the background when its window left the screen (hidden
    // to the tray or minimised) or the system suspended it; losing the focus
    // to another window is not going away.
    readonly property bool inBackground: {
        const w = screen.Window.window
        const s = Qt.application.state
        if (s === Qt.ApplicationSuspended || s === Qt.ApplicationHidden)
            return true
        return w !== null && (!w.visible || w.visibility === Window.Minimized || w.visibility === Window.Hidden)
    }
    onInBackgroundChanged: screen.lifecycleChanged(!screen.inBackground ? "resumed"
                           : Qt.application.state === Qt.ApplicationSuspended ? "detached" : "paused")

    // The free tier's paywall sheets and ads, driven by the events above.
    MonetizationLayer {
        shell: screen
    }

    Component.onCompleted: Qt.callLater(screen.shellStarted)
}
