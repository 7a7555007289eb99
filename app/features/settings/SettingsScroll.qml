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

    function reveal(item) {
        let p = item
        while (p && p !== flick.contentItem)
            p = p.parent
        if (!p)
            return
        const top = item.mapToItem(flick.contentItem, 0, 0).y
        const bottom = top + item.height
        if (top < flick.contentY + 8)
            flick.contentY = Math.max(0, top - 8)
        else if (bottom > flick.contentY + flick.height - 8)
            flick.contentY = Math.min(flick.contentHeight - flick.height, bottom - flick.height + 8)
    }

    Connections {
        target: flick.Window.window
        function onActiveFocusItemChanged() {
            const item = flick.Window.window ? flick.Window.window.activeFocusItem : null
            if (item)
                flick.reveal(item)
        }
    }
}
