import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Selu

// The support chat with SeluBot: the conversation, the suggestions until the
// first exchange is complete, and the input row. The conversation lives only
// while the screen is open; a reply that arrives after it closed is dropped.
AppScreen {
    id: screen
    objectName: "chatScreen"
    // The page's name for screen readers.
    title: "SeluBot"
    initialFocusItem: input

    // Sizes follow the window's width.
    readonly property real pad: Math.round(width * 0.04)
    readonly property real avatarSize: Math.round(width * 0.08)
    readonly property real sendSize: Math.round(width * 0.12)

    ChatController {
        id: controller
        onMessageAdded: scrollTimer.restart()
    }

    function send(text) {
        if (controller.send(text))
            input.clear()
    }
    function copy(index) {
        if (controller.copy(index)) {
            copiedNote.visible = true
            copiedTimer.restart()
        }
    }

    header: ToolBar {
        height: 64
        background: Rectangle {
            color: AppTheme.colors.surface
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: AppTheme.colors.outline
            }
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: screen.pad
            spacing: 10
            BackControl {
                objectName: "backButton"
            }
            ChatAvatar { size: screen.avatarSize + 6 }
            Column {
                Layout.fillWidth: true
                spacing: 1
                HeadingText {
                    text: "SeluBot"
                    size: AppTheme.textSize.lead
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: "SeluBot, AI Assistant"
                }
                CaptionText {
                    text: "AI Assistant"
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ListView {
            id: list
            objectName: "chatList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 14
            topMargin: screen.pad
            bottomMargin: screen.pad
            leftMargin: screen.pad
            rightMargin: screen.pad
            boundsBehavior: Flickable.StopAtBounds
            model: controller.messages
            keyNavigationEnabled: false
            activeFocusOnTab: false
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; Accessible.name: "Scroll messages" }
            Accessible.role: Accessible.List
            Accessible.name: "Conversation"

            NumberAnimation {
                id: scrollAnimation
                target: list
                property: "contentY"
                duration: 300
                easing.type: Easing.OutCubic
            }

            delegate: Item {
                id: message
                required property int index
                required property string content
                required property bool isUser
                required property var blocks
                width: list.width - list.leftMargin - list.rightMargin
                height: isUser ? bubble.height : Math.max(bubble.height, screen.avatarSize)

                ChatAvatar {
                    visible: !message.isUser
                    size: screen.avatarSize
                }

                Item {
                    id: bubble
                    objectName: "chatBubble" + message.index
                    // The message as written, for whoever reads the screen's items by name.
                    readonly property string content: message.content
                    readonly property real maxWidth: message.width * (message.isUser ? 0.78 : 0.86)
                                                     - (message.isUser ? 0 : screen.avatarSize + 8)
                    x: message.isUser ? message.width - width : screen.avatarSize + 8
                    width: message.isUser ? Math.min(maxWidth, userText.implicitWidth + 28) : maxWidth
                    height: (message.isUser ? userText.implicitHeight : botBody.implicitHeight) + 22
                    activeFocusOnTab: true
                    Accessible.role: Accessible.ListItem
                    Accessible.name: (message.isUser ? "You: " : "SeluBot: ") + message.content
                    Accessible.description: "Press Enter to copy"
                    Keys.onReturnPressed: screen.copy(message.index)
                    Keys.onEnterPressed: screen.copy(message.index)
                    Keys.onSpacePressed: screen.copy(message.index)

                    // The corner nearest the sender is sharper.
                    ChatBubble {
                        objectName: "chatBubbleShape" + message.index
                        anchors.fill: parent
                        radius: 18
                        sharpRadius: 4
                        sharpCorner: message.isUser ? Qt.BottomRightCorner : Qt.TopLeftCorner
                        color: message.isUser ? AppTheme.colors.primary : AppTheme.colors.surface
                        borderWidth: message.isUser ? 0 : 1
                        borderColor: AppTheme.colors.outline
                    }
                    FocusRing { target: bubble; cornerRadius: 18 }
                    TapHandler { onLongPressed: screen.copy(message.index) }

                    BodyText {
                        id: userText
                        visible: message.isUser
                        x: 14
                        y: 11
                        width: bubble.maxWidth - 28
                        text: message.content
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppTheme.colors.textOnPrimary
                    }

                    Column {
                        id: botBody
                        visible: !message.isUser
                        x: 14
                        y: 11
                        width: bubble.width - 28
                        spacing: 8
                        ChatMarkdownView {
                            objectName: "chatAnswer" + message.index
                            width: parent.width
                            blocks: message.blocks
                            onLinkActivated: (link) => controller.openLink(link)
                        }
                        AbstractButton {
                            id: copyAction
                            objectName: "chatCopy" + message.index
                            text: "Copy"
                            focusPolicy: Qt.StrongFocus
                            hoverEnabled: true
                            padding: 2
                            Accessible.role: Accessible.Button
                            Accessible.name: "Copy"
                            Accessible.onPressAction: copyAction.clicked()
                            Keys.onReturnPressed: (event) => { event.accepted = true; copyAction.clicked() }
                            Keys.onEnterPressed: (event) => { event.accepted = true; copyAction.clicked() }
                            onClicked: screen.copy(message.index)
                            background: Item { FocusRing { target: copyAction; cornerRadius: 6 } }
                            contentItem: Row {
                                spacing: 4
                                IconLabel {
                                    anchors.verticalCenter: parent.verticalCenter
                                    icon: Icons.copy
                                    size: 13
                                    color: AppTheme.colors.muted
                                }
                                CaptionText {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "Copy"
                                    color: copyAction.hovered ? AppTheme.colors.primaryText : AppTheme.colors.muted
                                }
                            }
                        }
                    }
                }
            }

            // While a reply is awaited: the avatar and three dots.
            footer: Item {
                width: list.width - list.leftMargin - list.rightMargin
                height: controller.waiting ? typing.height + list.spacing : 0
                visible: controller.waiting
                Row {
                    id: typing
                    objectName: "chatTyping"
                    y: list.spacing
                    spacing: 8
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "SeluBot is typing"
                    ChatAvatar { size: screen.avatarSize }
                    Rectangle {
                        width: 64
                        height: 38
                        radius: 18
                        color: AppTheme.colors.surface
                        border.color: AppTheme.colors.outline
                        Row {
                            anchors.centerIn: parent
                            spacing: 6
                            Repeater {
                                model: 3
                                delegate: Rectangle {
                                    required property int index
                                    width: 8
                                    height: 8
                                    radius: 4
                                    color: AppTheme.colors.muted
                                    SequentialAnimation on opacity {
                                        running: controller.waiting && AppTheme.animationMs > 0
                                        loops: Animation.Infinite
                                        PauseAnimation { duration: index * 150 }
                                        NumberAnimation { from: 0.3; to: 1; duration: 300 }
                                        NumberAnimation { from: 1; to: 0.3; duration: 300 }
                                        PauseAnimation { duration: (2 - index) * 150 }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        // Suggestions, until the first exchange is complete.
        Flow {
            id: suggestions
            objectName: "chatSuggestions"
            visible: controller.showSuggestions
            Layout.fillWidth: true
            Layout.leftMargin: screen.pad
            Layout.rightMargin: screen.pad
            Layout.bottomMargin: visible ? 8 : 0
            spacing: 8
            Repeater {
                model: controller.suggestions
                delegate: AbstractButton {
                    id: chip
                    required property string modelData
                    required property int index
                    objectName: "chatSuggestion" + index
                    text: modelData
                    implicitHeight: 34
                    implicitWidth: chipText.implicitWidth + 26
                    focusPolicy: Qt.StrongFocus
                    hoverEnabled: true
                    enabled: !controller.waiting
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData
                    Accessible.onPressAction: chip.clicked()
                    Keys.onReturnPressed: (event) => { event.accepted = true; chip.clicked() }
                    Keys.onEnterPressed: (event) => { event.accepted = true; chip.clicked() }
                    onClicked: {
                        input.text = chip.modelData
                        screen.send(input.text)
                    }
                    background: Rectangle {
                        radius: 17
                        color: chip.down ? AppTheme.withAlpha(AppTheme.colors.primary, 0.2)
                             : AppTheme.withAlpha(AppTheme.colors.primary, chip.hovered ? 0.12 : 0.07)
                        border.color: AppTheme.withAlpha(AppTheme.colors.primary, 0.45)
                        FocusRing { target: chip; cornerRadius: 17 }
                    }
                    contentItem: BodyText {
                        id: chipText
                        text: chip.text
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: AppTheme.colors.primaryText
                        size: AppTheme.textSize.small
                        font.weight: Font.Medium
                    }
                }
            }
        }

        // The input row.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: screen.sendSize + 2 * 10
            color: AppTheme.colors.surface
            Rectangle { width: parent.width; height: 1; color: AppTheme.colors.outline }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: screen.pad
                anchors.rightMargin: screen.pad
                spacing: 10
                TextField {
                    id: input
                    objectName: "chatInput"
                    Layout.fillWidth: true
                    Layout.preferredHeight: screen.sendSize - 4
                    placeholderText: "Type a message..."
                    placeholderTextColor: AppTheme.withAlpha(AppTheme.colors.muted, 0.8)
                    color: AppTheme.colors.text
                    selectionColor: AppTheme.withAlpha(AppTheme.colors.primary, 0.35)
                    selectedTextColor: AppTheme.colors.text
                    font.family: AppTheme.fontFamily
                    font.pixelSize: AppTheme.textSize.bodyLarge
                    leftPadding: 18
                    rightPadding: 18
                    verticalAlignment: TextInput.AlignVCenter
                    selectByMouse: true
                    // Sentences start upper-case where an input method offers it.
                    inputMethodHints: Qt.ImhNone
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Message"
                    Accessible.description: placeholderText
                    onAccepted: screen.send(text)
                    background: Rectangle {
                        radius: height / 2
                        color: AppTheme.colors.background
                        border.width: input.activeFocus ? 2 : 1
                        border.color: input.activeFocus ? AppTheme.colors.focusRing : AppTheme.colors.outline
                    }
                }
                AbstractButton {
                    id: sendButton
                    objectName: "chatSend"
                    Layout.preferredWidth: screen.sendSize
                    Layout.preferredHeight: screen.sendSize
                    text: "Send"
                    enabled: !controller.waiting
                    focusPolicy: Qt.StrongFocus
                    hoverEnabled: true
                    opacity: enabled ? 1 : 0.45
                    Accessible.role: Accessible.Button
                    Accessible.name: "Send"
                    Accessible.onPressAction: sendButton.clicked()
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.text: "Send"
                    ToolTip.delay: 500
                    Keys.onReturnPressed: (event) => { event.accepted = true; sendButton.clicked() }
                    Keys.onEnterPressed: (event) => { event.accepted = true; sendButton.clicked() }
                    onClicked: screen.send(input.text)
                    background: Rectangle {
                        radius: width / 2
                        color: sendButton.down ? Qt.darker(AppTheme.colors.primary, 1.12) : AppTheme.colors.primary
                        FocusRing { target: sendButton; cornerRadius: sendButton.width / 2 }
                    }
                    contentItem: IconLabel {
                        icon: Icons.send
                        size: screen.sendSize * 0.42
                        color: AppTheme.colors.textOnPrimary
                    }
                }
            }
        }
    }

    // Brings the newest message into view after it has been laid out.
    Timer {
        id: scrollTimer
        interval: 16
        onTriggered: {
            if (!list.visible)
                return
            const end = Math.max(list.originY - list.topMargin,
                                 list.originY + list.contentHeight + list.bottomMargin - list.height)
            if (Math.abs(end - list.contentY) < 1)
                return
            scrollAnimation.stop()
            scrollAnimation.from = list.contentY
            scrollAnimation.to = end
            scrollAnimation.start()
        }
    }

    // "Copied to clipboard", for a second.
    Rectangle {
        id: copiedNote
        objectName: "chatCopiedNote"
        visible: false
        z: 50
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: screen.sendSize + 40
        width: copiedText.implicitWidth + 28
        height: 34
        radius: 17
        color: AppTheme.isDark ? "#2A3A31" : "#17241D"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: copiedText.text
        BodyText {
            id: copiedText
            anchors.centerIn: parent
            text: "Copied to clipboard"
            color: "#FFFFFF"
            size: AppTheme.textSize.small
        }
        Timer {
            id: copiedTimer
            interval: 1000
            onTriggered: copiedNote.visible = false
        }
    }
}
