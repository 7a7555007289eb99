import QtQuick
import QtQuick.Layouts
import Selu

// The free tier's upgrade card on the statistics screen, in the throughput
// card's place when the ad configuration asks for it. "Learn more" opens the
// sign-up page in the browser without waiting for it.
ElevatedCard {
    id: card
    implicitHeight: content.implicitHeight + 32

    Accessible.role: Accessible.Grouping
    Accessible.name: title.text

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 8

        RowLayout {
            spacing: 8
            CrownIcon { filled: true; Layout.preferredWidth: 20; Layout.preferredHeight: 20 }
            Text {
                objectName: "statsPromoCaption"
                text: "Upgrade — Sponsored"
                color: AppTheme.colors.muted
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }
        Text {
            id: title
            objectName: "statsPromoTitle"
            Layout.fillWidth: true
            text: "Remove ads with Premium"
            color: AppTheme.colors.text
            font.family: AppTheme.fontFamily
            font.pixelSize: 17
            font.weight: Font.Bold
            wrapMode: Text.WordWrap
        }
        Text {
            objectName: "statsPromoBody"
            Layout.fillWidth: true
            text: "Upgrade for uninterrupted ad-supported sessions, unlimited duration, and access to every server worldwide."
            color: AppTheme.colors.muted
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            wrapMode: Text.WordWrap
        }
        TextLink {
            objectName: "statsPromoLearnMore"
            text: "Learn more"
            isWebLink: true
            onClicked: AppScope.monetization.openRegisterPage()
        }
    }
}
