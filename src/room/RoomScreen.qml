import QtQuick
import QtQuick.Layouts
import Zav.Ui
import Zav.Room.State
import Zav.Room.Timeline
import Zav.Room.Composer
import Zav.Room.Find
import Zav.Room.Photos

// One open room: header, timeline and composer. The host makes a new one for another room.
Item {
    id: root

    property string slug
    property string roomName
    property var emojiPalette: []
    readonly property alias roomState: room

    signal sessionChanged()
    signal activity()
    signal switcherRequested()
    signal roomStepRequested(int step)

    // One viewer and one photo menu for the whole room, built on first use: they stay open and working while
    // the row of their photo scrolls away or is dropped.
    function openPhoto(source: url) {
        viewer.active = true;
        const shown = viewer.item as PhotoViewer;
        shown.source = source;
        shown.open();
    }

    function openPhotoMenu(source: url) {
        photoMenu.active = true;
        const menu = photoMenu.item as PhotoMenu;
        menu.source = source;
        menu.popup();
    }

    RoomScreenState {
        id: room

        slug: root.slug
        roomName: root.roomName
        palette: root.emojiPalette
        scroll: timeline.scroll
        onSessionChanged: root.sessionChanged()
        onActivity: root.activity()
        onNotice: text => Notices.show(text)
        onFocusField: composer.focusField()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: headerBar

            objectName: "header"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.roomHeaderHeight
            color: Theme.panel

            Row {
                id: headerRow

                anchors.left: parent.left
                anchors.leftMargin: Theme.roomInset
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.spaceS

                Text {
                    objectName: "title"
                    anchors.verticalCenter: parent.verticalCenter
                    // A long name gives way to the dot and its word, which must stay readable.
                    width: Math.min(implicitWidth, headerBar.width - 2 * Theme.roomInset - 2 * headerRow.spacing
                                    - liveDot.width - liveWord.implicitWidth)
                    elide: Text.ElideRight
                    text: room.roomName
                    textFormat: Text.PlainText
                    color: Theme.primaryText
                    font.pointSize: Theme.titleText
                    font.weight: 600
                }
                Rectangle {
                    id: liveDot

                    objectName: "liveDot"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Theme.liveDotSize
                    height: Theme.liveDotSize
                    radius: Theme.liveDotSize / 2
                    color: room.reconnecting ? Theme.orangeAccent : Theme.greenAccent
                }
                Text {
                    id: liveWord

                    objectName: "liveWord"
                    anchors.verticalCenter: parent.verticalCenter
                    text: room.reconnecting ? "reconectare…" : "live"
                    textFormat: Text.PlainText
                    color: Theme.mutedText
                    font.pointSize: Theme.smallText
                }
            }
        }

        Item {
            objectName: "body"
            Layout.fillWidth: true
            Layout.fillHeight: true

            Spinner {
                objectName: "loadingSpinner"
                anchors.centerIn: parent
                visible: room.loading
                running: room.loading
                size: Theme.screenSpinnerSize
                stroke: Theme.screenSpinnerStroke
            }
            Timeline {
                id: timeline

                objectName: "timeline"
                anchors.fill: parent
                room: room
                finder: findBar.visible ? findBar.finder : null
                visible: !room.loading && !room.empty
                onPhotoOpened: source => root.openPhoto(source)
                onPhotoMenuRequested: source => root.openPhotoMenu(source)

                TapHandler {
                    onTapped: timeline.forceActiveFocus()
                }
            }
            JumpButton {
                anchors.fill: timeline
                scroll: timeline.scroll
                mentions: timeline.mentions
            }
            Text {
                objectName: "bodyText"
                Accessible.role: room.hasError ? Accessible.AlertMessage : Accessible.StaticText
                Accessible.name: text
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 2 * Theme.roomInset)
                visible: !room.loading && room.empty
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: room.hasError ? room.error : "Nimic pe aici încă."
                textFormat: Text.PlainText
                color: room.hasError ? Theme.redAccent : Theme.mutedText
                font.pointSize: Theme.noticeText
            }
        }

        FindBar {
            id: findBar

            objectName: "findBar"
            Layout.fillWidth: true
            room: room
            onClosed: composer.focusField()
        }

        Composer {
            id: composer

            Layout.fillWidth: true
            room: room
            timeline: timeline
            onPageRequested: direction => timeline.scroll.page(direction)
            onReplyStepRequested: step => timeline.keyboard.stepReply(step)
            onTimelineRequested: timeline.enter()
            onSwitcherRequested: root.switcherRequested()
            onRoomStepRequested: step => root.roomStepRequested(step)
        }
    }

    // The current match is brought into view by the timeline's scroll owner, like every other move.
    Connections {
        target: findBar.finder

        function onMoved() {
            timeline.scroll.showRow(findBar.finder.currentRow);
        }
    }

    // Find works from anywhere in the room, the composer, the timeline and the find field included.
    Shortcut {
        sequences: KeyMap.sequences("find.open")
        onActivated: findBar.open()
    }
    Shortcut {
        sequences: KeyMap.sequences("find.older")
        enabled: findBar.visible
        onActivated: findBar.step(true)
    }
    Shortcut {
        sequences: KeyMap.sequences("find.newer")
        enabled: findBar.visible
        onActivated: findBar.step(false)
    }

    Loader {
        id: viewer

        active: false
        source: "Photos/PhotoViewer.qml"
    }
    Loader {
        id: photoMenu

        active: false
        source: "Photos/PhotoMenu.qml"
    }
}
