import QtQuick
import Selu

// The heading of one section of the server list: a star and "Favourites", or
// the country's flag and name.
Item {
    id: heading
    // "favourites", or "country:" followed by the country code as sent.
    required property string section
    readonly property bool favourites: section === "favourites"
    readonly property string countryCode: favourites ? "" : section.substring(8)
    readonly property string title: favourites ? "Favourites" : HomeFormat.countryName(countryCode)

    implicitHeight: 46
    Accessible.role: Accessible.Heading
    Accessible.name: title

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: 4
        spacing: 10
        IconLabel {
            visible: heading.favourites
            anchors.verticalCenter: parent.verticalCenter
            icon: Icons.star
            size: 20
            color: AppTheme.amber
        }
        EmojiText {
            visible: !heading.favourites
            anchors.verticalCenter: parent.verticalCenter
            text: HomeFormat.flag(heading.countryCode)
            size: AppTheme.textSize.titleMedium
        }
        BodyText {
            objectName: "sectionTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: heading.title
            size: AppTheme.textSize.bodyLarge
            font.weight: Font.Bold
        }
    }
}
