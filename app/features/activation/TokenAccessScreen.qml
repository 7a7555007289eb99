import QtQuick
import Selu

// Reaching the premium service with an access token instead of an account:
// type it, scan it from a QR code or receive it by link, then activate.
// While scanning, the scanner view replaces the whole screen.
AppScreen {
    id: screen
    objectName: "tokenAccessScreen"
    // The page's name for screen readers.
    title: "Access Token"
    // Esc closes the scanner before it closes the page.
    popOnEscape: !vm.scanning

    readonly property TokenActivationController controller: vm

    // The scanner view, or the notice where its module cannot be loaded. The
    // module is loaded here, when scanning starts, not with the screen.
    function scannerView() {
        const view = Qt.createComponent("ScannerLoader.qml")
        if (view.status === Component.Ready)
            return view
        console.warn("The QR scanner cannot be loaded:", view.errorString())
        return missingScanner
    }

    // What the scanner's signals call.
    function scanned(token) {
        vm.takeScannedToken(token)
        if (!vm.scanning)
            scanButton.forceActiveFocus()
    }
    function closeScanner() {
        vm.scanning = false
        scanButton.forceActiveFocus()
    }

    TokenActivationController {
        id: vm
        routePath: "/token-access"
        initialToken: screen.params && screen.params.token ? screen.params.token : ""
    }

    Flickable {
        id: form
        objectName: "tokenAccessForm"
        anchors.fill: parent
        visible: !vm.scanning
        contentHeight: Math.max(height, content.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: content
            x: 24
            y: 12
            width: form.width - 48
            spacing: 18

            Item {
                width: parent.width
                height: 44
                BackControl {
                    objectName: "tokenBack"
                    x: -10
                }
            }

            Column {
                width: parent.width
                spacing: 8
                TitleText {
                    objectName: "tokenTitle"
                    text: "Access Token"
                    size: AppTheme.textSize.headline
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                BodyText {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "Enter your token or scan QR code to access VPN without an account"
                    color: AppTheme.colors.muted
                    size: AppTheme.textSize.bodyLarge
                }
            }

            FormField {
                id: tokenField
                objectName: "tokenField"
                width: parent.width
                placeholder: "SELU-XXXX-XXXX-XXXX"
                upperCase: true
                monospace: true
                text: vm.token
                errorText: vm.fieldError
                onTextChanged: if (text !== vm.token) vm.token = text
                onAccepted: vm.activate()
                // Screen readers say what the field is for, not its hint.
                Component.onCompleted: input.Accessible.name = "Access token"
                trailing: IconButton {
                    id: scanButton
                    objectName: "tokenScanButton"
                    glyph: Icons.qrScan
                    tip: "Scan QR code"
                    color: AppTheme.colors.primary
                    onClicked: vm.scanning = true
                }
            }

            ErrorBox {
                objectName: "tokenError"
                width: parent.width
                text: vm.errorText
            }

            PrimaryButton {
                objectName: "tokenActivate"
                width: parent.width
                text: "Activate Token"
                busy: vm.activating
                onTriggered: vm.activate()
            }

            TextLink {
                objectName: "tokenForgot"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Forgot your access token?"
                onClicked: AppScope.router.push("/account-recovery")
            }

            Item { width: 1; height: 24 }

            Column {
                width: parent.width
                spacing: 4
                TextLink {
                    objectName: "tokenDashboard"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Get a token from Dashboard"
                    isWebLink: true
                    onClicked: vm.openLink(vm.buyTokenUrl)
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    TextLink {
                        objectName: "tokenTerms"
                        text: "Terms"
                        isWebLink: true
                        pixelSize: AppTheme.textSize.small
                        weight: Font.Normal
                        color: AppTheme.colors.muted
                        onClicked: vm.openLink(vm.termsUrl)
                    }
                    BodyText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "  |  "
                        color: AppTheme.colors.muted
                        size: AppTheme.textSize.small
                    }
                    TextLink {
                        objectName: "tokenPrivacy"
                        text: "Privacy"
                        isWebLink: true
                        pixelSize: AppTheme.textSize.small
                        weight: Font.Normal
                        color: AppTheme.colors.muted
                        onClicked: vm.openLink(vm.privacyUrl)
                    }
                }
            }
        }
    }

    // The camera view, made only while scanning. Another part of the app
    // provides it; without it a plain notice stands in.
    Loader {
        id: scanner
        objectName: "tokenScanner"
        anchors.fill: parent
        active: vm.scanning
        focus: active
        sourceComponent: active ? screen.scannerView() : null
        onLoaded: item.forceActiveFocus()
        // Esc that the scanner leaves alone closes it.
        Keys.onEscapePressed: (event) => { event.accepted = true; screen.closeScanner() }
    }
    Connections {
        target: scanner.item
        ignoreUnknownSignals: true
        function onClosed() { screen.closeScanner() }
        function onTokenScanned(token) { screen.scanned(token) }
    }

    Component {
        id: missingScanner
        Rectangle {
            color: AppTheme.colors.background
            signal closed()
            IconButton {
                objectName: "scannerClose"
                x: 12
                y: 12
                glyph: Icons.close
                tip: "Close scanner"
                onClicked: parent.closed()
            }
            Column {
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 12
                TitleText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Scan QR Code"
                    size: AppTheme.textSize.titleSmall
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                BodyText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: "The scanner is not available in this build."
                    color: AppTheme.colors.muted
                }
            }
        }
    }

    DeviceManagementDialog {
        model: vm.deviceLimit
        activationStyle: false
    }
}
