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
    selectionColor: Theme.selection
    selectedTextColor: Theme.primaryText
    font.pointSize: Theme.messageTextSize

    LineHeight {
        document: edit.textDocument
        factor: Theme.messageLineHeight
    }
}
