import QtQuick
import Selu

// Text in the app's type scale: the Inter face, a size named in
// AppTheme.textSize and the palette's text colour, read by screen readers as
// static text named by what it says. The scale's steps (TitleText,
// HeadingText, BodyText, CaptionText, MonoText, EmojiText) set their own
// defaults on top; screens pick a step and, where it differs, a named size.
Text {
    // In pixels; the onboarding slides scale theirs with the window.
    property real size: AppTheme.textSize.body

    font.family: AppTheme.fontFamily
    font.pixelSize: size
    color: AppTheme.colors.text
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
