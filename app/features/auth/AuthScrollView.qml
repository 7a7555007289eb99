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

    function ensureVisible(item) {
        let p = item
        while (p && p !== flick.contentItem)
            p = p.parent
        if (!p)
            return
        const top = item.mapToItem(flick.contentItem, 0, 0).y
        const bottom = top + item.height
        if (top < flick.contentY)
            flick.contentY = Math.max(0, top - 16)
        else if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(Math.max(0, flick.contentHeight - flick.height), bottom - flick.height + 16)
    }

    Connections {
        target: flick.Window.window
        function onActiveFocusItemChanged() { flick.ensureVisible(flick.Window.activeFocusItem) }
    }

    Column {
        id: column
        x: flick.margin
        y: flick.margin
        width: flick.width - 2 * flick.margin
        spacing: 16
    }
}
