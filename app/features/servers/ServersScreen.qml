import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Selu

// Picking the server to connect to: a search over country and city, the
// favourites first, then every country's servers. Shown as a home tab
// (embedded) and as the "/servers" page. Typing anywhere on the screen goes
// to the search field; Down moves into the list, the arrows move through it
// and Enter picks the current row (in the field: the current match of a search).
AppScreen {
    id: screen
    objectName: "serversScreen"
    // True inside the home screen's tab: no back button, and a pick returns to the Home tab.
    property bool embedded: false
    readonly property alias controller: controller
    readonly property string status: controller.status

    popOnEscape: !embedded
    initialFocusItem: search.input

    function focusSearch() { search.focusInput() }
    // Enter in the search field: the current match (the first one unless the
    // arrows moved on). Without a search there is nothing to pick.
    function pickCurrent() {
        if (controller.status === "list" && controller.query.length > 0)
            controller.pick(list.currentIndex >= 0 ? list.currentIndex : 0)
    }

    ServersController {
        id: controller
        embedded: screen.embedded
        searchText: search.text
        onQueryChanged: list.currentIndex = 0
    }

    // A tab comes into view (or is made on its first visit): the keyboard
    // starts in the search field.
    onVisibleChanged: if (visible && embedded) Qt.callLater(screen.focusSearch)
    onEmbeddedChanged: if (visible && embedded) Qt.callLater(screen.focusSearch)

    // Printable keys that nothing else took go to the search field.
    Keys.onPressed: (event) => {
        if (event.text.length === 1 && event.text >= " " && event.text !== "\u007f"
                && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
                && !search.input.activeFocus) {
            search.focusInput()
            search.input.insert(search.input.cursorPosition, event.text)
            event.accepted = true
        }
    }

    Shortcut {
        sequences: [StandardKey.Refresh]
        enabled: screen.visible
        onActivated: controller.refresh()
    }
    // Ctrl+F: to the search field (only one copy of the screen is visible at a time).
    Shortcut {
        sequences: [StandardKey.Find]
        enabled: screen.visible
        onActivated: {
            screen.focusSearch()
            search.input.selectAll()
        }
    }

    header: ScreenTitleBar {
        title: "Select Server"
        showBack: !screen.embedded
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        FormField {
            id: search
            objectName: "serverSearch"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 6
            glyph: "\uF349" // magnifier
            placeholder: "Search country or city…"
            onAccepted: screen.pickCurrent()
            trailing: IconButton {
                objectName: "serverSearchClear"
                visible: controller.query.length > 0
                glyph: Icons.close
                tip: "Clear search"
                color: AppTheme.colors.muted
                onClicked: {
                    search.text = ""
                    search.focusInput()
                }
            }
            // The field does not take Down or Esc; they reach the field's frame.
            Keys.onDownPressed: (event) => {
                if (list.visible && list.count > 0) {
                    event.accepted = true
                    if (list.currentIndex < 0)
                        list.currentIndex = 0
                    list.forceActiveFocus()
                } else {
                    event.accepted = false
                }
            }
            Keys.onEscapePressed: (event) => {
                // Esc first empties the search; then it does what it does on the screen.
                if (search.text.length > 0) {
                    event.accepted = true
                    search.text = ""
                } else {
                    event.accepted = false
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "serversLoading"
                anchors.centerIn: parent
                running: visible
                visible: controller.status === "loading"
                Accessible.name: "Loading servers"
            }

            Column {
                objectName: "serversFailed"
                visible: controller.status === "failed"
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 14
                IconLabel {
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: "\uF5D6" // alert circle
                    size: 48
                    color: AppTheme.colors.error
                }
                HeadingText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Failed to load servers"
                    wrapMode: Text.WordWrap
                    size: AppTheme.textSize.lead
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
                PrimaryButton {
                    objectName: "serversRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Retry"
                    onTriggered: controller.retry()
                }
            }

            // No server at all: pulling down or "Retry" asks again.
            Flickable {
                id: emptyState
                objectName: "serversEmpty"
                visible: controller.status === "empty"
                anchors.fill: parent
                contentHeight: Math.max(height + 1, emptyColumn.y + emptyColumn.height + 24)
                boundsBehavior: Flickable.DragAndOvershootBounds
                onDragEnded: if (contentY < -64) controller.retry()
                Column {
                    id: emptyColumn
                    width: parent.width
                    y: Math.max(0, (screen.Window.window ? screen.Window.window.height : screen.height) / 4 - search.height - 68)
                    spacing: 12
                    IconLabel {
                        anchors.horizontalCenter: parent.horizontalCenter
                        icon: "\uF164" // cloud off
                        size: 52
                        color: AppTheme.colors.muted
                    }
                    HeadingText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "No servers available"
                        size: AppTheme.textSize.subheading
                        font.weight: Font.DemiBold
                    }
                    BodyText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Please try again in a moment."
                        color: AppTheme.colors.muted
                    }
                    PrimaryButton {
                        objectName: "serversEmptyRetry"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Retry"
                        onTriggered: controller.retry()
                    }
                }
            }

            Column {
                visible: controller.status === "noMatch"
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 12
                IconLabel {
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: "\uF34A" // magnifier with a minus: nothing found
                    size: 48
                    color: AppTheme.colors.muted
                }
                BodyText {
                    objectName: "serversNoMatch"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: "No servers match \"" + controller.query + "\""
                    color: AppTheme.colors.muted
                    size: AppTheme.textSize.bodyLarge
                }
            }

            ListView {
                id: list
                objectName: "serverList"
                visible: controller.status === "list"
                anchors.fill: parent
                clip: true
                model: controller.model
                activeFocusOnTab: true
                keyNavigationEnabled: true
                keyNavigationWraps: false
                highlightFollowsCurrentItem: false
                currentIndex: 0
                boundsBehavior: Flickable.DragAndOvershootBounds
                Accessible.role: Accessible.List
                Accessible.name: "Servers"

                // Rows that arrive above the first one (the favourites loading
                // after the list) come into view while the list is at its top.
                property bool keepTop: true
                function backToTop() {
                    currentIndex = 0
                    positionViewAtBeginning()
                }
                onMovementEnded: keepTop = atYBeginning
                Connections {
                    target: controller.model
                    function onRowsInserted(parent, first, last) {
                        // After the view has taken the insertion in.
                        if (first === 0 && list.keepTop && !list.activeFocus)
                            Qt.callLater(list.backToTop)
                    }
                }

                // Up from the first row goes back to the search field.
                Keys.onUpPressed: (event) => {
                    if (currentIndex <= 0) {
                        event.accepted = true
                        screen.focusSearch()
                    } else {
                        event.accepted = false
                    }
                }

                // Pull to refresh.
                onDragEnded: if (contentY < originY - 64) controller.refresh()
                // Later, not while the view is taking in a change of the model.
                onCurrentIndexChanged: Qt.callLater(list.showCurrent)
                function showCurrent() {
                    if (currentIndex >= 0)
                        positionViewAtIndex(currentIndex, ListView.Contain)
                }

                section.property: "section"
                section.criteria: ViewSection.FullString
                section.delegate: ServerSectionHeading {
                    width: ListView.view ? ListView.view.width : 0
                }

                delegate: ServerRow {
                    width: ListView.view.width
                    enterTarget: ListView.isCurrentItem && search.input.activeFocus && controller.query.length > 0
                    onPicked: (index) => controller.pick(index)
                    onStarToggled: (serverId) => controller.toggleFavourite(serverId)
                }

                footer: Item { width: 1; height: 12 }
                ScrollIndicator.vertical: ScrollIndicator {}
            }
        }
    }
}
