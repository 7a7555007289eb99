import QtQuick
import QtQuick.Controls
import Selu

// A line of text that acts: in-app moves and web links alike. `isWebLink`
// tells screen readers it opens a page. Presses, Space and Enter give `clicked`,
// only while enabled.
AbstractButton {
    id: control
    property color color: AppTheme.colors.primaryText
    property int pixelSize: AppTheme.textSize.body
    property int weight: Font.DemiBold
    property bool isWebLink: false

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    padding: 4
    opacity: enabled ? 1 : 0.45

    Accessible.role: isWebLink ? Accessible.Link : Accessible.Button
    Accessible.name: text
    // Qt hands a screen reader's press to a disabled control as well.
    Accessible.onPressAction: if (control.enabled) control.clicked()

    Keys.onReturnPressed: (event) => { event.accepted = true; control.clicked() }
    Keys.onEnterPressed: (event) => { event.accepted = true; control.clicked() }

    background: Item {
        FocusRing { target: control; cornerRadius: 6 }
    }
    contentItem: AppText {
        text: control.text
        color: control.color
        size: control.pixelSize
        font.weight: control.weight
        font.underline: control.isWebLink && control.hovered
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
    }
}
