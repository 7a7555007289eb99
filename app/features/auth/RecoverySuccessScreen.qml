import QtQuick
import QtQuick.Controls
import Selu

// The recovered token and the account's details; the token can go straight
// to the token screen. Recovery signs nobody in.
AppScreen {
    id: screen
    objectName: "recoverySuccessScreen"
    // The page's name for screen readers.
    title: "Token Recovered!"

    StackView.onRemoved: vm.close()

    RecoverySuccessController {
        id: vm
        params: screen.params
        onSnackRequested: (message, durationMs) => screen.showSnack(message, durationMs)
    }

    AuthScrollView {
        anchors.fill: parent
        margin: 24
        spacing: 18

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            height: 96
            radius: 48
            color: AppTheme.withAlpha(AppTheme.colors.primary, 0.14)
            IconLabel {
                anchors.centerIn: parent
                icon: Icons.checkCircle
                size: 52
                color: AppTheme.colors.primary
            }
            Accessible.role: Accessible.Graphic
            Accessible.name: "Check mark"
        }

        AuthHeading {
            objectName: "recoverySuccessHeading"
            width: parent.width
            alignment: Text.AlignHCenter
            title: "Token Recovered!"
            subtitle: "Here is your access token. Keep it safe!"
        }

        TokenCard {
            objectName: "recoveredTokenCard"
            visible: vm.accessToken.length > 0
            width: parent.width
            token: vm.accessToken
            note: "Use this token to sign in on any device"
            tokenObjectName: "recoveredToken"
            copyObjectName: "recoveredCopy"
            onCopyRequested: vm.copyToken()
        }

        ElevatedCard {
            objectName: "recoveryDetails"
            width: parent.width
            implicitHeight: details.implicitHeight + 32
            height: implicitHeight

            Column {
                id: details
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 8
                BodyText {
                    objectName: "recoveryDetailsTitle"
                    text: "Account Details"
                    color: AppTheme.colors.muted
                    size: AppTheme.textSize.small
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Repeater {
                    model: [
                        { name: "recoveryDetailName", label: "Name: ", value: vm.name },
                        { name: "recoveryDetailEmail", label: "Email: ", value: vm.email },
                        { name: "recoveryDetailPhone", label: "Phone: ", value: vm.phone }
                    ]
                    delegate: BodyText {
                        required property var modelData
                        objectName: modelData.name
                        visible: modelData.value.length > 0
                        width: details.width
                        text: modelData.label + modelData.value
                        wrapMode: Text.WrapAnywhere
                        size: AppTheme.textSize.bodyLarge
                    }
                }
            }
        }

        PrimaryButton {
            objectName: "recoverySignInWithToken"
            width: parent.width
            text: "Sign In with Token"
            glyph: Icons.key
            onTriggered: vm.signInWithToken()
        }

        TextLink {
            objectName: "recoveryBackToWelcome"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Back to Welcome"
            onClicked: vm.backToWelcome()
        }
    }
}
