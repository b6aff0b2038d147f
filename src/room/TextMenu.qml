import QtQuick
import QtQuick.Controls

// The copy menu of selectable message text, which Qt 6.4 does not give TextEdit by itself.
Menu {
    id: menu

    property TextEdit target

    MenuItem {
        objectName: "copyItem"
        text: "Copy"
        enabled: menu.target !== null && menu.target.selectedText.length > 0
        onTriggered: menu.target.copy()
    }
    MenuItem {
        objectName: "selectAllItem"
        text: "Select All"
        onTriggered: menu.target.selectAll()
    }
}
