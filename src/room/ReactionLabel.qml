import QtQuick
import Zav.Ui
import Zav.Room

// One reaction label: the emoji, then its count when above 0. The emoji is a shared image, since laying
// it out as text decodes the colour glyph anew for every label.
Item {
    id: label

    // The label as it reads: the emoji alone, or the emoji, a space and the count.
    property string text
    property string emoji
    property bool counted

    signal clicked()

    readonly property color tint: counted ? Theme.primaryText : Theme.mutedText

    Accessible.role: Accessible.Button
    Accessible.onPressAction: label.clicked()
    activeFocusOnTab: true
    Keys.onReturnPressed: label.clicked()
    Keys.onEnterPressed: label.clicked()
    Keys.onSpacePressed: label.clicked()

    implicitWidth: glyph.implicitWidth + count.implicitWidth
    implicitHeight: count.implicitHeight

    Image {
        id: glyph

        source: "image://zavemoji/" + encodeURIComponent(Theme.fontFamily) + "/" + (11 * 0.75) + "/"
                + encodeURIComponent(label.tint.toString()) + "/" + encodeURIComponent(label.emoji)
        cache: true
    }
    Text {
        id: count

        x: glyph.implicitWidth
        text: label.text.substring(label.emoji.length)
        textFormat: Text.PlainText
        color: label.tint
        font.family: Theme.fontFamily
        font.pointSize: 11 * 0.75
    }
    FocusRing { }

    MouseArea {
        anchors.fill: parent
        anchors.margins: -3
        cursorShape: Qt.PointingHandCursor
        onClicked: label.clicked()
    }
}
