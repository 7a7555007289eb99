import QtQuick

// Makes its item the first time `wanted` holds and keeps it from then on:
// what a session may never open stays out of the start and the memory.
Loader {
    property bool wanted: false

    active: false
    onWantedChanged: if (wanted) active = true
    Component.onCompleted: if (wanted) active = true
}
