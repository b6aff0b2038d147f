import QtQuick
import Zav.Ui

// A small label in a colour, on the same colour faded.
Rectangle {
    id: tag

    property alias text: label.text
    property color tint

    implicitWidth: label.implicitWidth + 2 * Theme.radiusS
    implicitHeight: label.implicitHeight + Theme.space3xs
    radius: Theme.radiusS
    color: Qt.rgba(tint.r, tint.g, tint.b, Theme.tagFillOpacity)

    Text {
        id: label

        anchors.centerIn: parent
        textFormat: Text.PlainText
        color: tag.tint
        font.pointSize: Theme.tagText
        font.weight: 700
    }
}
