import QtQuick
import Zav.Ui
import Zav.Room.Timeline

// The way to the messages meant for the user that they have not seen: "@" with their count. Each press
// brings the oldest of them into view; at zero it hides.
Item {
    id: mentionsButton

    property TimelineMentions mentions: null

    objectName: "mentionsButton"
    implicitWidth: Theme.jumpButtonSize
    implicitHeight: Theme.jumpButtonSize
    visible: mentions !== null && mentions.count > 0

    Accessible.role: Accessible.Button
    Accessible.name: "Mențiuni și răspunsuri: " + (mentions === null ? 0 : mentions.count)
    Accessible.onPressAction: mentions.showOldest()

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.fieldFill
        border.width: 1
        border.color: Theme.accent

        Text {
            anchors.centerIn: parent
            text: "@"
            textFormat: Text.PlainText
            color: Theme.accent
            font.pointSize: Theme.glyphText
            font.weight: Font.DemiBold
        }
    }

    Rectangle {
        objectName: "mentionsCount"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.top
        width: Math.max(height, countText.implicitWidth + Theme.spaceM)
        height: countText.implicitHeight + Theme.space2xs
        radius: height / 2
        color: Theme.accent

        Text {
            id: countText

            objectName: "mentionsCountText"
            anchors.centerIn: parent
            text: mentionsButton.mentions === null ? "" : mentionsButton.mentions.count > 99 ? "99+" : String(mentionsButton.mentions.count)
            textFormat: Text.PlainText
            color: Theme.background
            font.pointSize: Theme.badgeText
            font.weight: Font.DemiBold
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: mentionsButton.mentions.showOldest()
    }
}
