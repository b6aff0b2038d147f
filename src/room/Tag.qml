import QtQuick
import Zav.Ui

// A small label in a colour, on the same colour faded.
Rectangle {
    id: tag

    property alias text: label.text
    property color tint

    implicitWidth: label.implicitWidth + 2 * Theme.tagRadius
    implicitHeight: label.implicitHeight + Theme.linePadding
    radius: Theme.tagRadius
    color: Qt.rgba(tint.r, tint.g, tint.b, Theme.tagFillOpacity)

    Text {
        id: label

        anchors.centerIn: parent
        textFormat: Text.PlainText
        color: tag.tint
        font.pointSize: Theme.tagTextSize
        font.weight: 700
    }
}
