import QtQuick
import Selu

// The free tier's hooks and sheets on a home screen: it listens to the
// shell's events and shows the soft paywall and the session-continue sheet
// when the hooks ask for them.
Item {
    id: layer
    // The home screen whose events drive the hooks.
    required property Item shell
    readonly property alias hooks: monetization

    MonetizationHooks {
        id: monetization
        objectName: "monetizationHooks"
        onSoftPaywallRequested: paywall.open()
        onSessionContinueRequested: continueSheet.open()
    }

    Connections {
        target: layer.shell
        function onShellStarted() { monetization.shellStarted() }
        function onLifecycleChanged(state) { monetization.lifecycleChanged(state) }
        function onTabSelected(index) { monetization.tabSelected(index) }
    }

    SoftPaywallSheet {
        id: paywall
        onCreateAccountRequested: monetization.openRegisterPage()
        onClosed: monetization.softPaywallClosed()
    }

    SessionContinueSheet {
        id: continueSheet
        onFinished: (choice) => monetization.sessionContinueClosed(choice)
    }
}
