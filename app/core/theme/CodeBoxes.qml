import QtQuick
import QtQuick.Controls
import Selu

// A one-time code typed into one box per digit. Typing a digit moves on to
// the next box, emptying a box (or Backspace in an empty one) moves back, and
// pasting several digits fills the boxes from where they land, or all of them
// when the paste holds a whole code. `completed` fires each time the last box
// gets its digit with every box filled.
Row {
    id: boxes
    property int count: 4
    // The boxes' digits joined in order (shorter while some are empty).
    property string code: ""
    signal completed(string code)

    spacing: 12

    function box(i) { return repeater.itemAt(i) }
    function focusFirst() {
        for (let i = 0; i < count; ++i) {
            if (box(i).text.length === 0) { box(i).forceActiveFocus(); return }
        }
        box(count - 1).forceActiveFocus()
    }
    function clear() {
        for (let i = 0; i < count; ++i) box(i).setDigit("")
        refresh(false)
    }
    // Puts `digits` into the boxes from `start` on; a whole code starts at the first box.
    function fill(start, digits) {
        const from = digits.length >= count ? 0 : start
        let last = from
        for (let i = 0; i < digits.length && from + i < count; ++i) {
            box(from + i).setDigit(digits.charAt(i))
            last = from + i
        }
        box(Math.min(last + 1, count - 1)).forceActiveFocus()
        refresh(true)
    }
    function refresh(maybeComplete) {
        let joined = ""
        for (let i = 0; i < count; ++i) joined += box(i).text
        code = joined
        if (maybeComplete && joined.length === count)
            completed(joined)
    }

    Repeater {
        id: repeater
        model: boxes.count
        delegate: TextField {
            id: digitBox
            required property int index
            property bool settingText: false
            function setDigit(d) {
                settingText = true
                text = d
                settingText = false
            }
            objectName: boxes.objectName.length > 0 ? boxes.objectName + "Box" + index : ""
            width: 56
            height: 60
            horizontalAlignment: TextInput.AlignHCenter
            verticalAlignment: TextInput.AlignVCenter
            inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
            color: AppTheme.colors.text
            font.family: AppTheme.fontFamily
            font.pixelSize: AppTheme.textSize.title
            font.weight: Font.Bold
            selectByMouse: false

            Accessible.role: Accessible.EditableText
            Accessible.name: "Digit " + (index + 1) + " of " + boxes.count

            background: Rectangle {
                radius: 12
                color: AppTheme.colors.surface
                border.width: digitBox.activeFocus ? 2 : 1
                border.color: digitBox.activeFocus ? AppTheme.colors.focusRing : AppTheme.colors.outline
            }

            onTextChanged: {
                if (settingText)
                    return
                const digits = text.replace(/[^0-9]/g, "")
                if (digits.length > 1) {
                    boxes.fill(index, digits)
                    return
                }
                if (digits !== text) {
                    setDigit(digits)
                    // A refused key leaves the focus where it was.
                    if (digits.length === 0) {
                        boxes.refresh(false)
                        return
                    }
                }
                if (digits.length === 1 && index < boxes.count - 1)
                    boxes.box(index + 1).forceActiveFocus()
                else if (digits.length === 0 && index > 0 && activeFocus)
                    boxes.box(index - 1).forceActiveFocus()
                boxes.refresh(digits.length === 1)
            }
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Backspace && text.length === 0 && index > 0) {
                    event.accepted = true
                    boxes.box(index - 1).forceActiveFocus()
                }
            }
        }
    }
}
