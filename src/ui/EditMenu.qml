import QtQuick
import QtQuick.Controls

// The usual Cut / Copy / Paste / Select All of an editable field (a TextEdit or a TextInput), which
// Qt 6.4's text controls lack. Its texts are the toolkit's own and stay English.
Menu {
    id: menu

    // The two text types share these methods but no base type.
    property var target: null

    MenuItem {
        objectName: "cutItem"
        text: "Cut"
        enabled: menu.target !== null && menu.target.selectedText.length > 0
        onTriggered: menu.target.cut()
    }
    MenuItem {
        objectName: "copyItem"
        text: "Copy"
        enabled: menu.target !== null && menu.target.selectedText.length > 0
        onTriggered: menu.target.copy()
    }
    MenuItem {
        objectName: "pasteItem"
        text: "Paste"
        enabled: menu.target !== null && menu.target.canPaste
        onTriggered: menu.target.paste()
    }
    MenuItem {
        objectName: "selectAllItem"
        text: "Select All"
        onTriggered: menu.target.selectAll()
    }
}
