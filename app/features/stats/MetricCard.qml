import QtQuick
import Selu

// One of the three live figures: an icon, the value and its label. Live
// values are drawn in the strong text colour, others muted.
ElevatedCard {
    id: card
    property string icon
    property string label
    property string value: "—"
    property bool live: false

    implicitHeight: 96
    activeFocusOnTab: true
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    FocusRing { target: card; cornerRadius: 16 }

    Column {
        anchors.centerIn: parent
        width: parent.width - 12
        spacing: 4
        IconLabel {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: card.icon
            size: 22
            color: card.live ? AppTheme.colors.primary : AppTheme.colors.muted
        }
        BodyText {
            objectName: card.objectName + "Value"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            text: card.value
            color: card.live ? AppTheme.colors.text : AppTheme.colors.muted
            size: AppTheme.textSize.bodyLarge
            font.weight: Font.Bold
        }
        CaptionText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.label
        }
    }
}
