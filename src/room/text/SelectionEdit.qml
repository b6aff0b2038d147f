import QtQuick
import QtQuick.Controls
import Zav.Ui
import Zav.Room.Text

// The selectable form of a message text, laid over its plain form while the pointer is on it or text is
// selected in it.
TextEdit {
    id: edit

    objectName: "selectionEdit"
    // The message text. Always shown as escaped rich markup, in one format for good: a format that changed
    // apart from the text would read the text as sent as markup for a moment.
    property string source

    text: Links.richText(source, Theme.accent)
    textFormat: TextEdit.RichText
    onLinkActivated: link => Links.open(link)
    ToolTip.visible: hoveredLink !== ""
    ToolTip.text: hoveredLink
    readOnly: true
    selectByMouse: true
    persistentSelection: true
    wrapMode: TextEdit.Wrap
    color: Theme.primaryText
    selectionColor: Theme.selection
    selectedTextColor: Theme.primaryText
    font.pointSize: Theme.messageText

    HoverHandler {
        cursorShape: edit.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
    }

    LineHeight {
        document: edit.textDocument
        factor: Theme.messageLineHeight
    }
}
