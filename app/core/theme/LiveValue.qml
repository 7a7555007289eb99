import QtQml

// Follows `source` while `live` and keeps its last value otherwise, so that
// nothing bound to `value` is evaluated or laid out again while nobody can
// see it (the window hidden to the tray or minimised, another tab in front).
// Turning live again takes the newest value at once.
QtObject {
    property bool live: true
    property var source
    property var value

    onSourceChanged: if (live) value = source
    onLiveChanged: if (live) value = source
    Component.onCompleted: value = source
}
