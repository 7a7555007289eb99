import QtQuick
import QtQuick.Controls
import Selu

// The scrolling body of an account screen: a column of content with side
// margins that keeps the control holding the keyboard focus in view, so
// Tab never lands on something scrolled away.
Flickable {
    id: flick
    default property alias content: column.data
    property real margin: 24
    property alias spacing: column.spacing

    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + 2 * margin
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; Accessible.name: "Scroll page" }

    FocusFollower { flickable: flick; margin: 16 }

    Column {
        id: column
        x: flick.margin
        y: flick.margin
        width: flick.width - 2 * flick.margin
        spacing: 16
    }
}
