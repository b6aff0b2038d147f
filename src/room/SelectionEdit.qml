import QtQuick
import Zav.Ui
import Zav.Room

// The selectable form of a message text, laid over its plain form while the pointer is on it or text is
// selected in it.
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
}
