import QtQuick
import Selu

// One cell of the compact statistics row: icon, value, label.
Item {
    id: stat
    property string icon
    property string value: "—"
    property string label
    property bool live: false

    Column {
        anchors.centerIn: parent
        width: parent.width - 8
        spacing: 3
        IconLabel {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: stat.icon
            size: 18
            color: stat.live ? AppTheme.colors.primary : AppTheme.colors.muted
        }
        BodyText {
            objectName: stat.objectName + "Value"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            text: stat.value
            color: stat.live ? AppTheme.colors.text : AppTheme.colors.muted
            size: AppTheme.textSize.small
            font.weight: Font.DemiBold
        }
        CaptionText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: stat.label
            size: AppTheme.textSize.tiny
        }
    }
}
