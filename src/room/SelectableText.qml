pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Zav.Ui
import Zav.Room

// Message text the user can select and copy, with the copy menu Qt 6.4 does not give text by itself.
TextEdit {
    id: edit

    readOnly: true
    selectByMouse: true
    persistentSelection: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    color: Theme.primaryText
    selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.4)
    selectedTextColor: Theme.primaryText
    font.family: Theme.fontFamily
    font.pointSize: 13.5 * 0.75

    LineHeight {
        document: edit.textDocument
        factor: 1.45
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        cursorShape: Qt.IBeamCursor
        onClicked: {
            menuLoader.active = true;
            const menu = menuLoader.item as TextMenu;
            menu.target = edit;
            menu.popup();
        }
    }

    // Built on first use: most lines never open it. Loaded by file, since a bound inline component
    // cannot be instantiated by a Loader in 6.4.
    Loader {
        id: menuLoader

        active: false
        source: "TextMenu.qml"
    }
}
