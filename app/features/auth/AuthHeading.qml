import QtQuick
import Selu

// An account screen's title and the line below it.
Column {
    id: heading
    property string title
    property string subtitle
    property int alignment: Text.AlignLeft

    spacing: 8

    Text {
        objectName: heading.objectName.length > 0 ? heading.objectName + "Title" : ""
        width: parent.width
        text: heading.title
        horizontalAlignment: heading.alignment
        wrapMode: Text.WordWrap
        color: AppTheme.colors.text
        font.family: AppTheme.fontFamily
        font.pixelSize: 28
        font.weight: Font.Bold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        objectName: heading.objectName.length > 0 ? heading.objectName + "Subtitle" : ""
        visible: heading.subtitle.length > 0
        width: parent.width
        text: heading.subtitle
        horizontalAlignment: heading.alignment
        wrapMode: Text.WordWrap
        color: AppTheme.colors.muted
        font.family: AppTheme.fontFamily
        font.pixelSize: 15
        lineHeight: 1.15
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
