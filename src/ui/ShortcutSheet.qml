pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Zav.Ui

// Every key of the window with what it does, drawn from the key map: Ctrl+/ or F1 opens it, Esc closes it.
Item {
    id: sheet

    readonly property bool opened: popup.opened
    // Where the keys were before: they go back there when the sheet closes.
    property Item before: null
    // The entries with each place's keys together, places in the order the key map first names them.
    readonly property var grouped: {
        const order = [];
        const groups = {};
        for (const e of KeyMap.entries) {
            if (!(e.where in groups)) {
                groups[e.where] = [];
                order.push(e.where);
            }
            groups[e.where].push(e);
        }
        let all = [];
        for (const w of order)
            all = all.concat(groups[w]);
        return all;
    }

    // "1, 2, … 9" reads as the range it is.
    function keysText(keys: list<string>): string {
        if (keys.length > 3 && keys.every(k => /^[0-9]$/.test(k)))
            return keys[0] + "–" + keys[keys.length - 1];
        return keys.join(" / ");
    }

    anchors.fill: parent

    Shortcut {
        sequences: KeyMap.sequences("window.shortcuts")
        onActivated: {
            if (popup.opened) {
                popup.close();
                return;
            }
            sheet.before = sheet.Window.activeFocusItem;
            popup.open();
        }
    }

    Popup {
        id: popup

        objectName: "shortcutSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent ? parent.width - 2 * Theme.space2xl : 0, Theme.columnWidth * 1.4)
        height: Math.min(parent ? parent.height - 2 * Theme.space2xl : 0, list.contentHeight + 2 * Theme.spaceXl)
        modal: true
        focus: true
        padding: Theme.spaceXl
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: {
            if (sheet.before)
                sheet.before.forceActiveFocus();
            sheet.before = null;
        }
        background: Rectangle {
            color: Theme.panel
            radius: Theme.radiusL
            border.width: 1
            border.color: Theme.divider
        }

        ListView {
            id: list

            anchors.fill: parent
            clip: true
            model: sheet.grouped
            // The entries are a plain list, which a ListView cannot cut into sections: each entry heads its
            // place's group itself when it is the first of it.
            delegate: Column {
                id: entry

                required property var modelData
                required property int index
                readonly property bool heads: index === 0 || sheet.grouped[index - 1].where !== modelData.where

                width: ListView.view.width

                Text {
                    visible: entry.heads
                    width: entry.width
                    topPadding: entry.index === 0 ? 0 : Theme.spaceM
                    bottomPadding: Theme.space2xs
                    text: entry.modelData.where
                    textFormat: Text.PlainText
                    color: Theme.accent
                    font.pointSize: Theme.smallText
                    font.weight: Font.DemiBold
                }
                Row {
                    objectName: "shortcutEntry"
                    width: entry.width
                    spacing: Theme.spaceL

                    Text {
                        width: entry.width * 0.4
                        text: sheet.keysText(entry.modelData.keys)
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.primaryText
                        font.pointSize: Theme.smallText
                        font.weight: Font.DemiBold
                    }
                    Text {
                        objectName: "shortcutDescription"
                        width: entry.width * 0.6 - parent.spacing
                        text: entry.modelData.description
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.mutedText
                        font.pointSize: Theme.smallText
                    }
                }
            }
        }
    }
}
