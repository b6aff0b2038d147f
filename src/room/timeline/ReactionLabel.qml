import QtQuick
import Zav.Ui

// One reaction label: the emoji, then its count when above 0. The emoji is a shared image, since laying
// it out as text decodes the colour glyph anew for every label.
Item {
    id: label

    property string emoji
    property real count
    readonly property bool counted: count > 0
    // The label as it reads: the emoji alone, or the emoji, a space and the count.
    readonly property string text: counted ? emoji + countText.text : emoji

    signal clicked()

    readonly property color tint: counted ? Theme.primaryText : Theme.mutedText

    Accessible.role: Accessible.Button
    Accessible.onPressAction: label.clicked()
    activeFocusOnTab: true
    Keys.onReturnPressed: label.clicked()
    Keys.onEnterPressed: label.clicked()
    Keys.onSpacePressed: label.clicked()

    implicitWidth: glyph.implicitWidth + countText.implicitWidth
    implicitHeight: countText.implicitHeight

    Image {
        id: glyph

        source: "image://zavemoji/" + encodeURIComponent(countText.font.family) + "/" + Theme.smallText + "/"
                + encodeURIComponent(label.tint.toString()) + "/" + encodeURIComponent(label.emoji)
        cache: true
    }
    Text {
        id: countText

        x: glyph.implicitWidth
        text: label.counted ? " " + label.count : ""
        textFormat: Text.PlainText
        color: label.tint
        font.pointSize: Theme.smallText
    }
    FocusRing { }

    MouseArea {
        anchors.fill: parent
        anchors.margins: -Theme.space2xs
        cursorShape: Qt.PointingHandCursor
        onClicked: label.clicked()
    }
}
