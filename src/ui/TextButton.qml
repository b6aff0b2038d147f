import QtQuick

// A glyph or a word that works as a button: screen readers read it as one and can press it, Tab reaches it
// and shows the focus ring, Enter and Space press it, and so does a click on it or just beside it.
Text {
    id: button

    // False ignores the pointer (while the press would do nothing); keys and screen readers still press.
    property bool pressable: true
    // How far beyond the text a click still presses: a little, so that a short word or a glyph is easy to
    // hit, unless the button sits among others where that reach would take their clicks.
    property real margin: Theme.space2xs

    signal clicked()

    Accessible.role: Accessible.Button
    Accessible.onPressAction: button.clicked()
    activeFocusOnTab: true
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    Keys.onSpacePressed: button.clicked()
    textFormat: Text.PlainText

    FocusRing { }

    MouseArea {
        anchors.fill: parent
        anchors.margins: -button.margin
        enabled: button.pressable
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
