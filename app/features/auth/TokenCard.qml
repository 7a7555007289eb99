import QtQuick
import QtQuick.Controls
import Selu

// "Your Access Token": the token in a monospaced face, a copy button and a
// note below. The two object names let tests reach the token and the button.
ElevatedCard {
    id: card
    property string token
    property string note
    property string tokenObjectName
    property string copyObjectName
    signal copyRequested()

    implicitHeight: body.implicitHeight + 32

    Column {
        id: body
        x: 16
        y: 16
        width: card.width - 32
        spacing: 10

        BodyText {
            text: "Your Access Token"
            color: AppTheme.colors.muted
            size: AppTheme.textSize.small
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Rectangle {
            width: parent.width
            height: Math.max(52, tokenText.implicitHeight + 20)
            radius: 12
            color: AppTheme.colors.surface
            border.color: AppTheme.colors.outline
            MonoText {
                id: tokenText
                objectName: card.tokenObjectName
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.right: copyButton.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                text: card.token
                wrapMode: Text.WrapAnywhere
                size: AppTheme.textSize.lead
                font.weight: Font.DemiBold
                Accessible.role: Accessible.StaticText
                Accessible.name: "Access token " + text
            }
            IconButton {
                id: copyButton
                objectName: card.copyObjectName
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                glyph: Icons.copy
                tip: "Copy token"
                color: AppTheme.colors.primary
                onClicked: card.copyRequested()
            }
        }
        Row {
            width: parent.width
            spacing: 8
            IconLabel {
                id: noteIcon
                icon: Icons.info
                size: 16
                color: AppTheme.colors.muted
                anchors.verticalCenter: parent.verticalCenter
            }
            BodyText {
                width: parent.width - noteIcon.width - 8
                text: card.note
                wrapMode: Text.WordWrap
                color: AppTheme.colors.muted
                size: AppTheme.textSize.small
            }
        }
    }
}
