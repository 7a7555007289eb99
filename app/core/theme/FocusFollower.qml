import QtQuick

// Keeps the control holding the keyboard focus in view inside a Flickable,
// so Tab never lands on something scrolled away. Put one beside the
// Flickable (or inside it) and point `flickable` at it.
Item {
    id: follower
    visible: false
    width: 0
    height: 0
    property Flickable flickable
    // Room left between the focused control and the visible edge.
    property real margin: 12

    // After the view has followed `item`, for views that also scroll sideways.
    signal followed(Item item)

    function reveal(item) {
        const flick = follower.flickable
        if (!item || !flick || !flick.visible)
            return
        let p = item
        while (p && p !== flick.contentItem)
            p = p.parent
        if (!p)
            return
        const top = item.mapToItem(flick.contentItem, 0, 0).y
        const bottom = top + item.height
        const lowest = Math.max(0, flick.contentHeight - flick.height)
        if (top < flick.contentY + follower.margin)
            flick.contentY = Math.max(0, top - follower.margin)
        else if (bottom > flick.contentY + flick.height - follower.margin)
            flick.contentY = Math.min(lowest, bottom - flick.height + follower.margin)
        follower.followed(item)
    }

    Connections {
        target: follower.Window.window
        function onActiveFocusItemChanged() { follower.reveal(follower.Window.activeFocusItem) }
    }
}
