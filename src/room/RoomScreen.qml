import QtQuick
import QtQuick.Layouts
import Zav.Ui
import Zav.Room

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

    RoomScreenState {
        id: room

        slug: root.slug
        roomName: root.roomName
        palette: root.emojiPalette
        view: timeline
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
            Layout.preferredHeight: 56
            color: Theme.panel

            Row {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                Text {
                    objectName: "title"
                    anchors.verticalCenter: parent.verticalCenter
                    // A long name gives way to the dot and its word, which must stay readable.
                    width: Math.min(implicitWidth, headerBar.width - 32 - 8 - 7 - 8 - liveWord.implicitWidth)
                    elide: Text.ElideRight
                    text: room.roomName
                    textFormat: Text.PlainText
                    color: Theme.primaryText
                    font.family: Theme.fontFamily
                    font.pointSize: 15 * 0.75
                    font.weight: 600
                }
                Rectangle {
                    objectName: "liveDot"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7
                    height: 7
                    radius: 3.5
                    color: room.reconnecting ? Theme.orangeAccent : Theme.greenAccent
                }
                Text {
                    id: liveWord

                    objectName: "liveWord"
                    anchors.verticalCenter: parent.verticalCenter
                    text: room.reconnecting ? "reconectare…" : "live"
                    textFormat: Text.PlainText
                    color: Theme.mutedText
                    font.family: Theme.fontFamily
                    font.pointSize: 11 * 0.75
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
                size: 36
                stroke: 3.5
            }
            Timeline {
                id: timeline

                objectName: "timeline"
                anchors.fill: parent
                room: room
                visible: !room.loading && !room.empty
                // End goes to the newest line when the timeline itself has the focus (a click on it).
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_End) {
                        event.accepted = true;
                        jump.toEnd();
                    }
                }

                TapHandler {
                    onTapped: timeline.forceActiveFocus()
                }
            }
            JumpButton {
                id: jump

                anchors.fill: timeline
                view: timeline
            }
            Text {
                objectName: "bodyText"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 32)
                visible: !room.loading && room.empty
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: room.hasError ? room.error : "Nimic pe aici încă."
                textFormat: Text.PlainText
                color: room.hasError ? Theme.redAccent : Theme.mutedText
                font.family: Theme.fontFamily
                font.pointSize: 13 * 0.75
            }
        }

        Composer {
            id: composer

            Layout.fillWidth: true
            room: room
            onPageRequested: direction => jump.page(direction)
            onSwitcherRequested: root.switcherRequested()
            onRoomStepRequested: step => root.roomStepRequested(step)
        }
    }
}
