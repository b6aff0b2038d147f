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

    // The clipboard gets the message's text: TextEdit's own copy would take the shown form, with the
    // isolates around each link and a host in the form it is drawn in.
    function copySelection() {
        if (selectionStart !== selectionEnd)
            Links.copySelection(source, getText(0, length), selectionStart, selectionEnd);
    }

    Keys.onPressed: event => {
        if (event.matches(StandardKey.Copy)) {
            copySelection();
            event.accepted = true;
        }
    }

    HoverHandler {
        cursorShape: edit.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
    }

    LineHeight {
        document: edit.textDocument
        factor: Theme.messageLineHeight
    }
}
