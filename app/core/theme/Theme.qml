pragma Singleton
import QtQuick

// Colours and type of the app; the dark palette follows the theme mode setting.
QtObject {
    property bool dark: false
    readonly property color background: dark ? "#0B1220" : "#F5F7FB"
    readonly property color surface: dark ? "#141C2F" : "#FFFFFF"
    readonly property color primary: "#2563EB"
    readonly property color textPrimary: dark ? "#F1F5F9" : "#0F172A"
    readonly property color textSecondary: dark ? "#94A3B8" : "#475569"
    readonly property string fontFamily: "Inter"
}
