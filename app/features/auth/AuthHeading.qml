import QtQuick
import Selu

// An account screen's title and the line below it.
Column {
    id: heading
    property string title
    property string subtitle
    property int alignment: Text.AlignLeft

    spacing: 8

    TitleText {
        objectName: heading.objectName.length > 0 ? heading.objectName + "Title" : ""
        width: parent.width
        text: heading.title
        horizontalAlignment: heading.alignment
        wrapMode: Text.WordWrap
        size: AppTheme.textSize.headline
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    BodyText {
        objectName: heading.objectName.length > 0 ? heading.objectName + "Subtitle" : ""
        visible: heading.subtitle.length > 0
        width: parent.width
        text: heading.subtitle
        horizontalAlignment: heading.alignment
        wrapMode: Text.WordWrap
        color: AppTheme.colors.muted
        size: AppTheme.textSize.bodyLarge
        lineHeight: 1.15
    }
}
