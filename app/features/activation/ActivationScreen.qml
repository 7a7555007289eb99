import QtQuick
import Selu

// Activating an access token after a purchase: the product's welcome, the
// token field and the way to buy a token on the web site.
AppScreen {
    id: screen
    objectName: "activationScreen"
    // The page's name for screen readers.
    title: "Welcome to Selu VPN"

    readonly property TokenActivationController controller: vm

    TokenActivationController {
        id: vm
        routePath: "/activation"
    }

    Flickable {
        id: form
        anchors.fill: parent
        contentHeight: Math.max(height, content.implicitHeight + 40)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: content
            x: 24
            y: 12
            width: form.width - 48
            spacing: 16

            // On a desktop no system gesture goes back.
            Item {
                width: parent.width
                height: 44
                BackControl {
                    objectName: "activationBack"
                    x: -10
                }
            }

            ProductMark {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 72
            }

            Column {
                width: parent.width
                spacing: 6
                TitleText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Welcome to Selu VPN"
                    size: AppTheme.textSize.titleLarge
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                BodyText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Secure, fast VPN by Tarvane"
                    color: AppTheme.colors.muted
                    size: AppTheme.textSize.bodyLarge
                }
            }

            ElevatedCard {
                width: parent.width
                height: cardContent.implicitHeight + 40
                Column {
                    id: cardContent
                    x: 20
                    y: 20
                    width: parent.width - 40
                    spacing: 14
                    HeadingText {
                        text: "Enter Access Token"
                        size: AppTheme.textSize.subheading
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    FormField {
                        objectName: "activationTokenField"
                        width: parent.width
                        glyph: Icons.key
                        placeholder: "SELU-XXXX-XXXX-XXXX"
                        upperCase: true
                        monospace: true
                        text: vm.token
                        errorText: vm.fieldError
                        onTextChanged: if (text !== vm.token) vm.token = text
                        onAccepted: vm.activate()
                        // Screen readers say what the field is for, not its hint.
                        Component.onCompleted: input.Accessible.name = "Access token"
                    }
                    ErrorBox {
                        objectName: "activationError"
                        width: parent.width
                        text: vm.errorText
                    }
                    PrimaryButton {
                        objectName: "activationActivate"
                        width: parent.width
                        text: "Activate Token"
                        busy: vm.activating
                        onTriggered: vm.activate()
                    }
                }
            }

            Rectangle {
                width: parent.width
                height: buyContent.implicitHeight + 32
                radius: 16
                color: AppTheme.withAlpha(AppTheme.colors.primary, 0.08)
                border.color: AppTheme.withAlpha(AppTheme.colors.primary, 0.3)
                Column {
                    id: buyContent
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 10
                    BodyText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Don't have a token?"
                        size: AppTheme.textSize.bodyLarge
                    }
                    PrimaryButton {
                        objectName: "activationPurchase"
                        width: parent.width
                        text: "Purchase a VPN Token"
                        glyph: Icons.cart
                        outlined: true
                        onTriggered: {
                            const address = vm.registerUrl.toString()
                            if (!vm.openLink(vm.registerUrl))
                                screen.showSnack("Could not open: " + address)
                        }
                    }
                }
            }

            BodyText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "By Tarvane"
                color: AppTheme.colors.muted
                size: AppTheme.textSize.small
            }
        }
    }

    DeviceManagementDialog {
        model: vm.deviceLimit
        activationStyle: true
    }
}
