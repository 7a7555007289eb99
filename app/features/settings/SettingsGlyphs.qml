pragma Singleton
import QtQuick

// Glyphs of the bundled icon font that the settings, profile and chat
// screens use beyond those in Icons.
QtObject {
    readonly property string sun: "\uF5A8"
    readonly property string moon: "\uF594"
    readonly property string themeSystem: "\uF50E"
    readonly property string verifiedUser: "\uF565"
    readonly property string autoConnect: "\uF06A"
    readonly property string killSwitch: "\uF483"
    readonly property string localNetwork: "\uF469"
    readonly property string startAtLogin: "\uF342"
    readonly property string dns: "\uF1D6"
    readonly property string protocol: "\uF317"
    readonly property string openExternal: "\uF3CC"
    readonly property string logout: "\uF343"
    readonly property string help: "\uF625"
    readonly property string bug: "\uF0E4"
    readonly property string ads: "\uF0E6"
    readonly property string document: "\uF219"
    readonly property string send: "\uF48A"
    readonly property string version: "\uF4FD"
}
