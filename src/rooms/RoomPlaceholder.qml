import QtQuick
import Zav.Ui

// Stands where the room screen goes, with the same configuration and signals.
Item {
    id: room

    property string slug
    property string roomName
    property var emojiPalette: []

    signal sessionChanged()
    signal activity()

    Rectangle {
        id: header

        width: parent.width
        height: 56
        color: Theme.panel

        Text {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: room.roomName
            color: Theme.primaryText
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
    }
}
