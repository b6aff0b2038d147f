import QtQuick
import Zav.Ui

// A small label in a colour, on the same colour faded.
Rectangle {
    id: tag

    property alias text: label.text
    property color tint

    implicitWidth: label.implicitWidth + 8
    implicitHeight: label.implicitHeight + 2
    radius: 4
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)

    Text {
        id: label

        anchors.centerIn: parent
        textFormat: Text.PlainText
        color: tag.tint
        font.family: Theme.fontFamily
        font.pointSize: 8.5 * 0.75
        font.weight: 700
    }
}
