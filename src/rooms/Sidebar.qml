import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zav.Rooms
import Zav.Ui

// The left pane: brand, sign-out, handle, the rooms, and where the rest lives.
Rectangle {
    id: sidebar

    required property RoomsScreenState screenState

    color: Theme.panel

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 8
            Layout.topMargin: 12

            Text {
                Layout.fillWidth: true
                text: "Z.A.V."
                color: Theme.accent
                font.family: Theme.fontFamily
                font.pixelSize: 18
                font.bold: true
                font.letterSpacing: 2
            }

            ToolButton {
                objectName: "signOutButton"
                Accessible.name: "Deconectează-te"
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                ToolTip.visible: hovered
                ToolTip.text: "Deconectează-te"
                onClicked: sidebar.screenState._signOut()

                FocusRing { }

                contentItem: Item {
                    implicitWidth: 17
                    implicitHeight: 17

                    SignOutIcon {
                        anchors.centerIn: parent
                        width: 17
                        height: 17
                        color: Theme.mutedText
                    }
                }
            }
        }

        Text {
            objectName: "handle"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 4
            visible: sidebar.screenState.handle !== ""
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: sidebar.screenState.handle
            color: Theme.mutedText
            font.family: Theme.fontFamily
            font.pixelSize: 12
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.preferredHeight: 1
            color: Theme.divider
        }

        ListView {
            id: list

            objectName: "roomList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: sidebar.screenState.rooms
            ScrollBar.vertical: ScrollBar { }

            delegate: RoomEntry {
                width: ListView.view.width
                onTapped: slug => sidebar.screenState.tap(slug)
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.divider
        }

        Text {
            Layout.fillWidth: true
            Layout.margins: 16
            Layout.leftMargin: 20
            text: "Doar camerele de chat.\nRestul, în aplicația de telefon."
            wrapMode: Text.Wrap
            color: Theme.mutedText
            font.family: Theme.fontFamily
            font.pointSize: 10.5 * 0.75 // pixels at 96 dpi: pixelSize takes whole pixels only
            lineHeight: 1.5
        }
    }
}
