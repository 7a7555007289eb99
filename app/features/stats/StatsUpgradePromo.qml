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
            CaptionText {
                objectName: "statsPromoCaption"
                text: "Upgrade — Sponsored"
                font.weight: Font.DemiBold
            }
        }
        HeadingText {
            id: title
            objectName: "statsPromoTitle"
            Layout.fillWidth: true
            text: "Remove ads with Premium"
            size: AppTheme.textSize.subheading
            wrapMode: Text.WordWrap
        }
        BodyText {
            objectName: "statsPromoBody"
            Layout.fillWidth: true
            text: "Upgrade for uninterrupted ad-supported sessions, unlimited duration, and access to every server worldwide."
            color: AppTheme.colors.muted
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
