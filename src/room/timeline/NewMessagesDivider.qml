import QtQuick
import Zav.Ui

// "Mesaje noi": a line above the first message the user had not seen when the room opened.
Item {
    objectName: "newMessages"

    Rectangle {
        anchors.left: parent.left
        anchors.right: label.left
        anchors.leftMargin: Theme.roomInset
        anchors.rightMargin: Theme.spaceS
        anchors.verticalCenter: parent.verticalCenter
        height: 1
        color: Theme.redAccent
    }
    Text {
        id: label

        anchors.right: parent.right
        anchors.rightMargin: Theme.roomInset
        anchors.verticalCenter: parent.verticalCenter
        text: "Mesaje noi"
        textFormat: Text.PlainText
        color: Theme.redAccent
        font.pointSize: Theme.smallText
        font.weight: 600
    }
}
