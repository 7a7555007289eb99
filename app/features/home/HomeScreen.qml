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

    readonly property QtObject connection: AppScope.connection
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

    StackLayout {
        id: tabs
        objectName: "homeTabs"
        anchors.fill: parent
        currentIndex: screen.tabIndex

        VpnHomePage {
            id: homePage
            onMenuRequested: drawer.open()
            onDetailsRequested: details.open()
        }
        Loader {
            objectName: "serversTab"
            source: AppScope.router.screenUrl("ServersScreen")
            onLoaded: screen.prepareTab(item, "ServersScreen", "/servers")
        }
        Loader {
            objectName: "statsTab"
            source: AppScope.router.screenUrl("StatsScreen")
            onLoaded: screen.prepareTab(item, "StatsScreen", "/stats")
        }
        Loader {
            objectName: "profileTab"
            source: AppScope.router.screenUrl("ProfileScreen")
            onLoaded: screen.prepareTab(item, "ProfileScreen", "/profile")
        }
    }

    footer: BottomNavBar {
        currentIndex: screen.tabIndex
        onItemTapped: (index) => screen.selectTab(index)
    }

    AppDrawer {
        id: drawer
        height: screen.height
        premium: AppScope.account ? AppScope.account.isPremium : false
        signedIn: AppScope.account ? AppScope.account.authState.isAuthenticated : false
        onNavigate: (path) => AppScope.router.push(path)
        // No edge drag opens it from under a page on top.
        interactive: screen.StackView.status === StackView.Active
    }

    ConnectionDetailsHost {
        id: details
        parent: Overlay.overlay
        interactive: screen.StackView.status === StackView.Active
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
