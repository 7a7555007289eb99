import QtQuick
import QtQuick.Controls
import Selu

// The three slides a new installation sees once: swipe or press "Next" to
// move on, "Skip" or "Get started" to finish, which leads to the welcome screen.
AppScreen {
    id: screen
    objectName: "onboardingScreen"
    // The page's name for screen readers.
    title: "Selu VPN"
    popOnEscape: false
    initialFocusItem: cta

    readonly property var slides: [
        { icon: Icons.shield, title: "Browse freely, instantly",
          body: "Selu VPN is free, ad-supported, and needs no sign-up. Connect with one tap." },
        { icon: Icons.premium, title: "Go Premium when ready",
          body: "Remove ads, unlock unlimited ad-supported sessions, and access more servers. Buy a plan on the web — no app store needed." },
        { icon: Icons.globe, title: "Servers across Africa & beyond",
          body: "Low-latency servers optimised for East African networks, with global nodes for everything else." }
    ]
    property int index: 0
    readonly property bool lastPage: index === slides.length - 1

    function goTo(i) {
        screen.index = Math.max(0, Math.min(slides.length - 1, i))
    }
    function next() {
        if (screen.lastPage)
            controller.finish()
        else
            goTo(screen.index + 1)
    }

    OnboardingController { id: controller }

    Keys.onLeftPressed: goTo(index - 1)
    Keys.onRightPressed: goTo(index + 1)

    TextLink {
        id: skip
        objectName: "onboarding_skip"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        text: "Skip"
        color: AppTheme.colors.muted
        pixelSize: AppTheme.textSize.bodyLarge
        KeyNavigation.tab: cta
        onClicked: controller.finish()
    }

    // The slides side by side; the strip moves to the page on screen.
    Item {
        id: viewport
        objectName: "onboardingSlides"
        anchors.top: skip.bottom
        anchors.bottom: dots.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottomMargin: 24
        clip: true

        Accessible.role: Accessible.Pane
        Accessible.name: screen.slides[screen.index].title
        Accessible.description: "Page " + (screen.index + 1) + " of " + screen.slides.length + ". "
                                + screen.slides[screen.index].body

        Row {
            id: strip
            x: -screen.index * viewport.width + drag.translation.x
            Behavior on x {
                enabled: !drag.active
                NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
            }
            Repeater {
                model: screen.slides
                delegate: Item {
                    id: slide
                    required property var modelData
                    required property int index
                    objectName: "onboardingSlide" + index
                    width: viewport.width
                    height: viewport.height
                    readonly property real scale: Math.min(width / 420, height / 560)

                    Column {
                        anchors.centerIn: parent
                        width: parent.width - 56
                        spacing: 20 * slide.scale
                        ElevatedCard {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 150 * slide.scale
                            height: width
                            radius: 32 * slide.scale
                            IconLabel {
                                anchors.centerIn: parent
                                icon: slide.modelData.icon
                                size: 72 * slide.scale
                                color: AppTheme.colors.primary
                            }
                        }
                        Item { width: 1; height: 8 * slide.scale }
                        TitleText {
                            objectName: "onboardingTitle" + slide.index
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            text: slide.modelData.title
                            size: AppTheme.textSize.titleLarge * slide.scale
                        }
                        BodyText {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            lineHeight: 1.25
                            text: slide.modelData.body
                            color: AppTheme.colors.muted
                            size: AppTheme.textSize.lead * slide.scale
                        }
                    }
                }
            }
        }

        DragHandler {
            id: drag
            target: null
            xAxis.enabled: true
            yAxis.enabled: false
            onActiveChanged: {
                if (active)
                    return
                // A swipe of a fifth of the width turns the page.
                const threshold = viewport.width / 5
                if (translation.x < -threshold)
                    screen.goTo(screen.index + 1)
                else if (translation.x > threshold)
                    screen.goTo(screen.index - 1)
            }
        }
    }

    Row {
        id: dots
        objectName: "onboardingDots"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: cta.top
        anchors.bottomMargin: 28
        spacing: 8
        Accessible.role: Accessible.StaticText
        Accessible.name: "Page " + (screen.index + 1) + " of " + screen.slides.length
        Repeater {
            model: screen.slides.length
            delegate: Rectangle {
                required property int index
                objectName: "onboardingDot" + index
                readonly property bool current: index === screen.index
                width: current ? 20 : 7
                height: 7
                radius: 3.5
                color: current ? AppTheme.colors.primary : AppTheme.withAlpha(AppTheme.colors.muted, 0.4)
                Behavior on width { NumberAnimation { duration: 250 } }
                Behavior on color { ColorAnimation { duration: 250 } }
            }
        }
    }

    PrimaryButton {
        id: cta
        objectName: "onboarding_cta"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        anchors.bottomMargin: 32
        text: screen.lastPage ? "Get started" : "Next"
        busy: controller.finishing
        KeyNavigation.tab: skip
        onTriggered: screen.next()
    }
}
