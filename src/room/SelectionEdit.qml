import QtQuick
import QtQuick.Controls
import Zav.Ui
import Zav.Room

// The selectable form of a message text, laid over its plain form while the pointer is on it or text is
// selected in it.
TextEdit {
    id: edit

    objectName: "selectionEdit"
    // The message text; shown as markup only when it holds web addresses, which become links.
    property string source
    readonly property string markup: Links.richMarkup(source, Theme.accent)

    text: markup !== "" ? markup : source
    textFormat: markup !== "" ? TextEdit.RichText : TextEdit.PlainText
    onLinkActivated: link => Qt.openUrlExternally(link)
    ToolTip.visible: hoveredLink !== ""
    ToolTip.text: hoveredLink
    readOnly: true
    selectByMouse: true
    persistentSelection: true
    wrapMode: TextEdit.Wrap
    color: Theme.primaryText
    selectionColor: Theme.selection
    selectedTextColor: Theme.primaryText
    font.pointSize: Theme.messageTextSize

    HoverHandler {
        cursorShape: edit.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
    }

    LineHeight {
        document: edit.textDocument
        factor: Theme.messageLineHeight
    }
}
