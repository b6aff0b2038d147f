import QtQuick

// A glyph or a word that works as a button: screen readers read it as one and can press it, Tab reaches it
// and shows the focus ring, Enter and Space press it, and so does a click on it or just beside it.
Text {
    id: button

    // False ignores the pointer (while the press would do nothing); keys and screen readers still press.
    property bool pressable: true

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
        anchors.margins: -Theme.space2xs
        enabled: button.pressable
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
