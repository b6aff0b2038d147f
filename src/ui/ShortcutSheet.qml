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
            model: KeyMap.entries
            section.property: "where"
            section.delegate: Text {
                required property string section

                topPadding: Theme.spaceM
                bottomPadding: Theme.space2xs
                text: section
                textFormat: Text.PlainText
                color: Theme.accent
                font.pointSize: Theme.smallText
                font.weight: Font.DemiBold
            }
            delegate: Row {
                id: entry

                required property var modelData

                objectName: "shortcutEntry"
                width: ListView.view.width
                spacing: Theme.spaceL

                Text {
                    width: entry.width * 0.35
                    text: sheet.keysText(entry.modelData.keys)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.primaryText
                    font.pointSize: Theme.smallText
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "shortcutDescription"
                    width: entry.width * 0.65 - entry.spacing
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
