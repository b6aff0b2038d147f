pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zav.Rooms
import Zav.Ui

// Ctrl+K: a small list of the rooms over the window, filtered by what is typed. Up / Down move, Enter
// opens (a locked room answers with its notice, as a tap in the sidebar does), Esc closes.
Popup {
    id: switcher

    required property RoomsScreenState screenState
    // Worked out again on opening, on typing and when the room list changes.
    // (roomCount is read for its notification, which comes with every new room list.)
    readonly property var found: opened && screenState.roomCount >= 0
                                 ? RoomSearch.filter(screenState.rooms, search.text) : []

    function choose(index: int) {
        const room = found[index];
        if (room === undefined)
            return;
        switcher.screenState.tap(room.slug);
        if (!room.locked)
            close();
    }

    objectName: "switcher"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(Theme.columnWidth, (parent ? parent.width : Theme.columnWidth) - 2 * Theme.spaceXl)
    height: Math.min(column.implicitHeight + topPadding + bottomPadding,
                     (parent ? parent.height : Theme.windowHeight) - 2 * Theme.space3xl)
    modal: true
    focus: true
    padding: Theme.spaceS
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: {
        search.text = "";
        list.currentIndex = 0;
        search.forceActiveFocus();
    }

    background: Rectangle {
        color: Theme.panel
        radius: Theme.radiusXl
        border.color: Theme.divider
    }

    // Shown and hidden at once where the desktop asks for reduced motion.
    enter.enabled: !Theme.reducedMotion
    exit.enabled: !Theme.reducedMotion

    ColumnLayout {
        id: column

        anchors.fill: parent
        spacing: Theme.spaceXs

        TextField {
            id: search

            objectName: "switcherSearch"
            // What the reader says as the switcher takes the focus.
            Accessible.name: "Caută o cameră"
            Accessible.description: "Schimbă camera: săgețile aleg, Enter deschide, Esc închide"
            Layout.fillWidth: true
            placeholderText: "Caută o cameră…"
            placeholderTextColor: Theme.mutedText
            color: Theme.primaryText
            onTextChanged: list.currentIndex = 0
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Down) {
                    list.currentIndex = Math.min(list.currentIndex + 1, list.count - 1);
                    event.accepted = true;
                } else if (event.key === Qt.Key_Up) {
                    list.currentIndex = Math.max(list.currentIndex - 1, 0);
                    event.accepted = true;
                } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    switcher.choose(list.currentIndex);
                    event.accepted = true;
                } else if (event.key === Qt.Key_Escape) {
                    switcher.close();
                    event.accepted = true;
                }
            }
        }

        ListView {
            id: list

            objectName: "switcherList"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 8 * Theme.switcherRowHeight)
            clip: true
            model: switcher.found
            highlightMoveDuration: 0

            delegate: ItemDelegate {
                id: row

                required property var modelData
                required property int index

                objectName: "switcherRow:" + modelData.slug
                width: ListView.view.width
                height: Theme.switcherRowHeight
                highlighted: ListView.isCurrentItem
                onClicked: switcher.choose(index)

                contentItem: RowLayout {
                    spacing: Theme.spaceS

                    LockIcon {
                        objectName: "switcherLock"
                        visible: row.modelData.locked
                        Layout.preferredWidth: Theme.lockSize
                        Layout.preferredHeight: Theme.lockSize
                        color: Theme.mutedText
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: row.modelData.locked ? Theme.mutedText : Theme.primaryText
                        font.pointSize: Theme.bodyText
                    }
                }
            }
        }

        Text {
            objectName: "switcherEmpty"
            visible: list.count === 0
            Layout.fillWidth: true
            Layout.margins: Theme.spaceS
            text: "Nicio cameră nu se potrivește."
            textFormat: Text.PlainText
            color: Theme.mutedText
            font.pointSize: Theme.noticeText
        }
    }
}
