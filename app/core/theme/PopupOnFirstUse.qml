import QtQuick

// Makes its popup (a dialog, an overlay) the first time `wanted` holds and
// keeps it from then on. A loader takes items only, so the popup is made by
// a bare holder item, which screen readers skip: the popup names itself.
OnFirstUse {
    id: first
    // What to make: a Popup or one of its kinds.
    property Component popup
    // The popup once made; null before.
    readonly property QtObject made: item ? item.popup : null

    sourceComponent: Item {
        readonly property QtObject popup: first.popup.createObject(this)
        Accessible.ignored: true
    }
}
