import QtQuick
import Selu

// An error shown in place: an icon and the text in a tinted box. Hidden while
// the text is empty; screen readers announce it when it appears.
Rectangle {
    id: box
    property string text

    visible: text.length > 0
    implicitHeight: visible ? Math.max(44, message.implicitHeight + 24) : 0
    radius: 12
    color: AppTheme.withAlpha(AppTheme.colors.error, 0.1)
    border.color: AppTheme.withAlpha(AppTheme.colors.error, 0.4)

    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    IconLabel {
        id: glyph
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        icon: Icons.errorIcon
        size: 20
        color: AppTheme.colors.error
    }
    BodyText {
        id: message
        objectName: box.objectName.length > 0 ? box.objectName + "Text" : ""
        anchors.left: glyph.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: box.text
        wrapMode: Text.WordWrap
        color: AppTheme.colors.errorText
    }
}
