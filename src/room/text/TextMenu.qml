import QtQuick
import QtQuick.Controls
import Zav.Ui
import Zav.Room.Text

// The copy menu of selectable message text, which Qt 6.4 does not give TextEdit by itself.
Menu {
    id: menu

    property SelectionEdit target
    // The address under the pointer when the menu was opened, if any.
    property string link

    // Shown and hidden at once where the desktop asks for reduced motion.
    enter.enabled: !Theme.reducedMotion
    exit.enabled: !Theme.reducedMotion

    MenuItem {
        objectName: "copyLinkItem"
        text: "Copiază adresa"
        visible: menu.link !== ""
        height: visible ? implicitHeight : 0
        onTriggered: Links.copy(menu.link)
    }
    MenuItem {
        objectName: "copyItem"
        text: "Copy"
        enabled: menu.target !== null && menu.target.selectedText.length > 0
        onTriggered: menu.target.copySelection()
    }
    MenuItem {
        objectName: "selectAllItem"
        text: "Select All"
        onTriggered: menu.target.selectAll()
    }
}
