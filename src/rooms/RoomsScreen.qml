import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zav.Rooms
import Zav.Ui

// The room list beside the open room.
Item {
    id: screen

    property alias screenState: roomsState
    readonly property Item room: pane.count > 0 ? (pane.itemAt(0) as Loader).item as Item : null

    signal sessionChanged(string notice)

    RoomsScreenState {
        id: roomsState

        onSessionChanged: notice => screen.sessionChanged(notice)
        onNotice: text => Notices.show(text)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // Reaching rooms from the keyboard: the switcher, and the previous / next unlocked room. The switcher
    // is made on first use: the first frame has no need of it.
    Loader {
        id: switcher

        function open() {
            active = true;
            (item as RoomSwitcher).open();
        }

        active: false
        // qmllint disable unqualified
        // (this file's id, seen from the component; 6.4's linter cannot bind component scopes)
        sourceComponent: RoomSwitcher {
            screenState: roomsState
        }
        // qmllint enable unqualified
    }
    Shortcut {
        sequences: KeyMap.sequences("rooms.switcher")
        enabled: !roomsState.loading
        onActivated: switcher.open()
    }
    Shortcut {
        sequences: KeyMap.sequences("rooms.previous")
        onActivated: screen.stepRoom(-1)
    }
    Shortcut {
        sequences: KeyMap.sequences("rooms.next")
        onActivated: screen.stepRoom(1)
    }

    function stepRoom(step: int) {
        const slug = RoomSearch.neighbour(roomsState.rooms, roomsState.selected, step);
        if (slug !== "")
            roomsState.tap(slug);
    }

    Spinner {
        objectName: "roomsSpinner"
        anchors.centerIn: parent
        visible: roomsState.loading
        running: roomsState.loading
        size: Theme.screenSpinnerSize
        stroke: Theme.screenSpinnerStroke
    }

    Column {
        objectName: "roomsError"
        anchors.centerIn: parent
        width: Math.min(Theme.roomsErrorWidth, parent.width - 2 * Theme.spaceXl)
        spacing: Theme.spaceL
        visible: !roomsState.loading && roomsState.hasError && roomsState.roomCount === 0

        Text {
            objectName: "roomsErrorText"
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: roomsState.error
            color: Theme.redAccent
            font.pointSize: Theme.bodyText
        }

        Button {
            objectName: "retryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            flat: true
            text: "Încearcă din nou"
            Material.foreground: Theme.accent
            onClicked: roomsState.reload()
        }
    }

    RowLayout {
        objectName: "roomsList"
        anchors.fill: parent
        spacing: 0
        visible: !roomsState.loading && !(roomsState.hasError && roomsState.roomCount === 0)

        Sidebar {
            // Zoomed in, the sidebar gives way to the room once it would take more than two fifths of the
            // window, never below its width at 100 %.
            Layout.preferredWidth: Math.min(Theme.sidebarWidth, Math.max(Theme.sidebarNarrowest,
                                                                         Math.round(0.4 * parent.width)))
            Layout.fillHeight: true
            screenState: roomsState
        }

        Rectangle {
            Layout.preferredWidth: Theme.dividerWidth
            Layout.fillHeight: true
            color: Theme.divider
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Text {
                anchors.centerIn: parent
                visible: !roomsState.hasSelection
                text: "Alege o cameră"
                color: Theme.mutedText
                font.pointSize: Theme.bodyText
            }

            // Keyed by slug: the model changes only with the selection, so another room means a fresh
            // room screen while the same one keeps its state and takes the new values.
            Repeater {
                id: pane

                model: roomsState.hasSelection ? [roomsState.selected] : []

                // By address: no room can show before the list arrives, so the first frame does not wait
                // for the room module to compile.
                // qmllint disable unqualified
                // (this file's ids, seen from the delegate; 6.4's linter cannot bind delegate scopes)
                Loader {
                    id: roomLoader

                    anchors.fill: parent

                    Component.onCompleted: setSource(roomsState.roomScreenSource, {
                        "objectName": "room",
                        "slug": roomsState.selected,
                        "roomName": Qt.binding(() => roomsState.selectedName),
                        "emojiPalette": Qt.binding(() => roomsState.reactions)
                    })

                    Connections {
                        target: roomLoader.item

                        function onSessionChanged() {
                            screen.sessionChanged("");
                        }
                        function onActivity() {
                            roomsState.noteActivity();
                        }
                        function onSwitcherRequested() {
                            switcher.open();
                        }
                        function onRoomStepRequested(step: int) {
                            screen.stepRoom(step);
                        }
                    }
                }
                // qmllint enable unqualified
            }
        }
    }
}
