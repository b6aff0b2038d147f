import QtQuick
import QtQuick.Controls
import Zav.Rooms

// A sidebar entry's menu: silence the room for a while or until turned on again, or turn it back on.
// One for the whole list, opened at the entry it is asked for.
Menu {
    id: menu

    required property RoomsScreenState screenState
    property string slug: ""
    property bool muted: false

    function openFor(entry: Item, slug: string, muted: bool, x: real, y: real) {
        menu.slug = slug;
        menu.muted = muted;
        menu.popup(entry, x, y);
    }

    objectName: "muteMenu"

    MenuItem {
        objectName: "mute1h"
        text: "Fără notificări 1 oră"
        onTriggered: menu.screenState.muteRoom(menu.slug, 60)
    }
    MenuItem {
        objectName: "mute8h"
        text: "Fără notificări 8 ore"
        onTriggered: menu.screenState.muteRoom(menu.slug, 8 * 60)
    }
    MenuItem {
        objectName: "muteUntilOn"
        text: "Fără notificări până le pornesc"
        onTriggered: menu.screenState.muteRoom(menu.slug, 0)
    }
    MenuItem {
        objectName: "unmute"
        text: "Pornește notificările"
        visible: menu.muted
        height: visible ? implicitHeight : 0
        onTriggered: menu.screenState.unmuteRoom(menu.slug)
    }
}
