import QtQuick
import Selu

// One figure of the throughput card's summary line: its caption above its
// value, or the connection's elapsed time (`timerText`) when `showTimer` is set.
FocusScope {
    id: item
    property string label
    property string value: "—"
    property bool showTimer: false
    property string timerText: "00:00:00"
    readonly property string shownText: showTimer ? timerText : value

    implicitHeight: column.implicitHeight + 8
    activeFocusOnTab: true
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + shownText

    FocusRing { target: item; cornerRadius: 8 }

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        CaptionText {
            text: item.label
        }
        BodyText {
            objectName: item.objectName + "Value"
            width: parent.width
            elide: Text.ElideRight
            text: item.shownText
            color: item.showTimer || item.value !== "—" ? AppTheme.colors.text : AppTheme.colors.muted
            font.family: item.showTimer ? AppTheme.monoFamily : AppTheme.fontFamily
            size: AppTheme.textSize.bodyLarge
            font.weight: Font.DemiBold
        }
    }
}
