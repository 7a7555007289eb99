import QtQuick
import QtQuick.Layouts
import Selu

// The four tabs of the home screen. Each is a tab for the keyboard and screen
// readers: Tab reaches it, Space and Enter pick it. Plain focusable items
// rather than Controls buttons, which in Qt 6.4 put their own role back when
// a screen reader starts.
Rectangle {
    id: bar
    objectName: "bottomNavBar"
    property int currentIndex: 0
    signal itemTapped(int index)

    readonly property var items: [
        { name: "navHome", label: "Home", filled: Icons.shield, outlined: Icons.shieldOutline },
        { name: "navServers", label: "Servers", filled: Icons.globe, outlined: Icons.globeOutline },
        { name: "navStats", label: "Stats", filled: Icons.barChart, outlined: Icons.barChartOutline },
        { name: "navProfile", label: "Profile", filled: Icons.person, outlined: Icons.personOutline }
    ]

    implicitHeight: 66
    color: AppTheme.colors.surface
    Rectangle {
        width: parent.width
        height: 1
        color: AppTheme.colors.outline
    }

    RowLayout {
        anchors.fill: parent
        anchors.topMargin: 1
        spacing: 0
        Repeater {
            model: bar.items
            delegate: Item {
                id: cell
                required property var modelData
                required property int index
                readonly property bool current: bar.currentIndex === index
                objectName: modelData.name
                Layout.fillWidth: true
                Layout.fillHeight: true
                activeFocusOnTab: true
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.label
                Accessible.focusable: true
                Accessible.selectable: true
                Accessible.selected: cell.current
                Accessible.onPressAction: bar.itemTapped(cell.index)
                Keys.onSpacePressed: (event) => { event.accepted = true; bar.itemTapped(cell.index) }
                Keys.onReturnPressed: (event) => { event.accepted = true; bar.itemTapped(cell.index) }
                Keys.onEnterPressed: (event) => { event.accepted = true; bar.itemTapped(cell.index) }
                FocusRing {
                    target: cell
                    anchors.fill: undefined
                    anchors.centerIn: parent
                    width: parent.width - 10
                    height: parent.height - 8
                    cornerRadius: 12
                }
                Column {
                    anchors.centerIn: parent
                    spacing: 2
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 56
                        height: 28
                        radius: 14
                        color: cell.current ? AppTheme.withAlpha(AppTheme.colors.primary, 0.14) : "transparent"
                        IconLabel {
                            anchors.centerIn: parent
                            icon: cell.current ? cell.modelData.filled : cell.modelData.outlined
                            size: 22
                            color: cell.current ? AppTheme.colors.primary : AppTheme.colors.muted
                        }
                    }
                    CaptionText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: cell.modelData.label
                        color: cell.current ? AppTheme.colors.primaryText : AppTheme.colors.muted
                        font.weight: cell.current ? Font.Bold : Font.Normal
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: bar.itemTapped(cell.index)
                }
            }
        }
    }
}
