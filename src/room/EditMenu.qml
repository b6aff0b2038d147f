import QtQuick
import QtQuick.Controls

// The edit menu of the message field. Its texts are the toolkit's own and stay English.
Menu {
    id: menu

    property TextEdit target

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
