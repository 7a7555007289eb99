import QtQuick
import QtQuick.Controls
import Selu

// A vertically scrolling page body that keeps the keyboard focus in view:
// when Tab moves to an item outside the visible part, the page scrolls to it.
Flickable {
    id: flick
    default property alias content: column.data
    property real margin: 18

    contentWidth: width
    contentHeight: column.implicitHeight + 2 * margin
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; Accessible.name: "Scroll page" }

    Column {
        id: column
        x: flick.margin
        y: flick.margin
        width: flick.width - 2 * flick.margin
    }

    FocusFollower { flickable: flick; margin: 8 }
}
