import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtMultimedia
import Selu
import Selu.Scanner

// The QR scanner over the whole screen: the camera picture, a close button,
// the title, a square frame to aim with and a hint. An image file can be
// chosen or dropped instead, which is also the way on without a camera. The
// first token-like code seen gives `tokenScanned` (upper-cased) and the
// camera is released; codes without a token are ignored and scanning goes on.
// The camera runs only while the view is shown.
FocusScope {
    id: view
    objectName: "qrScannerView"

    // The close button or Esc.
    signal closed()
    // A token was read; the view has stopped scanning.
    signal tokenScanned(string token)

    readonly property bool hasPicture: scanner.state === QrScanner.Active
    readonly property string cameraMessage: {
        switch (scanner.state) {
        case QrScanner.NoCamera: return "No camera found"
        case QrScanner.AccessRefused: return "Camera access was refused"
        case QrScanner.CameraError: return "Camera error: " + scanner.cameraError
        default: return ""
        }
    }
    // Light marks over the camera picture, the theme's colours without it.
    readonly property color overlayText: hasPicture ? "white" : AppTheme.colors.text
    // Set once a token is taken or the view is closed, so each happens once.
    property bool finished: false

    function close() {
        if (finished)
            return
        finished = true
        scanner.stop()
        closed()
    }

    function takeCodes(codes) {
        if (finished)
            return
        const token = scanner.firstToken(codes)
        if (token.length === 0)
            return
        finished = true
        scanner.stop()
        tokenScanned(token)
    }

    focus: true
    Keys.onEscapePressed: (event) => {
        event.accepted = true
        view.close()
    }

    Component.onCompleted: {
        if (visible) {
            scanner.start()
            forceActiveFocus()
        }
    }
    onVisibleChanged: {
        if (visible) {
            finished = false
            scanner.start()
        } else {
            scanner.stop()
        }
    }
    Component.onDestruction: scanner.stop()

    Accessible.role: Accessible.Pane
    Accessible.name: "Scan QR Code"

    QrScanner {
        id: scanner
        objectName: "qrScanner"
        videoSink: videoOutput.videoSink
        onCodesDetected: (codes) => view.takeCodes(codes)
    }

    Rectangle {
        anchors.fill: parent
        color: view.hasPicture ? "black" : AppTheme.colors.background
    }

    VideoOutput {
        id: videoOutput
        objectName: "qrVideoOutput"
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
        visible: view.hasPicture
    }

    // The aiming frame, 65 % of the view's width, with the picture dimmed
    // around it.
    Item {
        id: frame
        objectName: "qrFrame"
        width: Math.round(view.width * 0.65)
        height: width
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -24
        visible: view.hasPicture || dropArea.containsDrag

        Rectangle {
            anchors.fill: parent
            radius: 20
            color: dropArea.containsDrag ? AppTheme.withAlpha(AppTheme.colors.primary, 0.15) : "transparent"
            border.width: 3
            border.color: dropArea.containsDrag ? AppTheme.colors.primary : "white"
        }
    }
    Repeater {
        // Above, below, left and right of the frame.
        model: view.hasPicture ? 4 : 0
        Rectangle {
            color: Qt.rgba(0, 0, 0, 0.45)
            x: index === 3 ? frame.x + frame.width : 0
            y: index === 0 ? 0 : index === 1 ? frame.y + frame.height : frame.y
            width: index < 2 ? view.width : index === 2 ? frame.x : view.width - frame.x - frame.width
            height: index === 0 ? frame.y : index === 1 ? view.height - frame.y - frame.height : frame.height
        }
    }

    // In place of the picture when there is none.
    Column {
        id: message
        objectName: "qrCameraMessage"
        visible: view.cameraMessage.length > 0
        anchors.centerIn: frame
        width: view.width - 64
        spacing: 12

        IconLabel {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: scanner.state === QrScanner.NoCamera ? Icons.cameraOff : Icons.alert
            size: 56
            color: AppTheme.colors.muted
        }
        AppText {
            objectName: "qrCameraMessageText"
            width: parent.width
            text: view.cameraMessage
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: AppTheme.colors.text
            size: AppTheme.textSize.heading
            font.weight: Font.DemiBold
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        AppText {
            width: parent.width
            text: "Choose an image file of the code, or drop one here."
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: AppTheme.colors.muted
            size: AppTheme.textSize.body
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    IconButton {
        id: closeButton
        objectName: "qrScannerClose"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 8
        glyph: Icons.close
        tip: "Close"
        color: view.overlayText
        onClicked: view.close()
    }
    AppText {
        objectName: "qrScannerTitle"
        anchors.verticalCenter: closeButton.verticalCenter
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Scan QR Code"
        color: view.overlayText
        size: AppTheme.textSize.heading
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        spacing: 14

        AppText {
            objectName: "qrScannerHint"
            width: parent.width
            text: "Point at a Selu VPN token QR code"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: view.hasPicture ? "white" : AppTheme.colors.muted
            size: AppTheme.textSize.bodyLarge
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ErrorBox {
            objectName: "qrFileError"
            width: parent.width
            text: scanner.fileBusy ? "" : scanner.fileError
        }
        PrimaryButton {
            objectName: "qrChooseFile"
            width: parent.width
            text: "Choose an image file"
            glyph: Icons.image
            outlined: true
            fill: view.hasPicture ? "white" : AppTheme.colors.primary
            busy: scanner.fileBusy
            onTriggered: fileDialog.open()
        }
    }

    FileDialog {
        id: fileDialog
        objectName: "qrFileDialog"
        title: "Choose an image file"
        fileMode: FileDialog.OpenFile
        nameFilters: scanner.imageNameFilters
        onAccepted: scanner.decodeFile(selectedFile)
    }

    DropArea {
        id: dropArea
        objectName: "qrDropArea"
        anchors.fill: parent
        onEntered: (drag) => { drag.accepted = drag.hasUrls }
        onDropped: (drop) => {
            if (!drop.hasUrls || view.finished)
                return
            scanner.decodeFile(drop.urls[0])
            drop.acceptProposedAction()
        }
    }
}
