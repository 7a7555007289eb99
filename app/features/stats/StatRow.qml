import QtQuick
import Selu

// One line of the session card: the label on the left, the value on the
// right on one line, cut with an ellipsis. A Tab stop, so screen readers can
// read the pair.
FocusScope {
    id: row
    property string label
    property string value: "—"
    property bool monospace: false

    implicitHeight: 34
    activeFocusOnTab: true
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    FocusRing { target: row; cornerRadius: 8 }

    BodyText {
        id: caption
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        color: AppTheme.colors.muted
    }
    BodyText {
        objectName: row.objectName + "Value"
        anchors.left: caption.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideRight
        maximumLineCount: 1
        text: row.value
        font.family: row.monospace ? AppTheme.monoFamily : AppTheme.fontFamily
        font.weight: Font.DemiBold
    }
}
