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
            Layout.leftMargin: Theme.sidebarInset
            Layout.rightMargin: Theme.spaceS
            Layout.topMargin: Theme.spaceL

            Text {
                Layout.fillWidth: true
                text: "Z.A.V."
                color: Theme.accent
                font.pointSize: Theme.headlineText
                font.bold: true
                font.letterSpacing: Theme.sidebarBrandLetterSpacing
            }

            ToolButton {
                objectName: "signOutButton"
                Accessible.name: "Deconectează-te"
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                ToolTip.visible: hovered
                ToolTip.text: "Deconectează-te"
                onClicked: sidebar.screenState.signOut()

                FocusRing { }

                contentItem: Item {
                    implicitWidth: Theme.iconSize
                    implicitHeight: Theme.iconSize

                    SignOutIcon {
                        anchors.centerIn: parent
                        width: Theme.iconSize
                        height: Theme.iconSize
                        color: Theme.mutedText
                    }
                }
            }
        }

        Text {
            objectName: "handle"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.sidebarInset
            Layout.rightMargin: Theme.sidebarInset
            Layout.bottomMargin: Theme.space2xs
            visible: sidebar.screenState.handle !== ""
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: sidebar.screenState.handle
            color: Theme.mutedText
            font.pointSize: Theme.handleText
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: Theme.spaceS
            Layout.preferredHeight: Theme.dividerWidth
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
                id: roomEntry

                width: ListView.view.width
                onTapped: slug => sidebar.screenState.tap(slug)
                onMenuRequested: (slug, muted, x, y) => muteMenu.openFor(roomEntry, slug, muted, x, y)
            }

            MuteMenu {
                id: muteMenu

                screenState: sidebar.screenState
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.dividerWidth
            color: Theme.divider
        }

        Text {
            Layout.fillWidth: true
            Layout.margins: Theme.spaceXl
            Layout.leftMargin: Theme.sidebarInset
            text: "Doar camerele de chat.\nRestul, în aplicația de telefon."
            wrapMode: Text.Wrap
            color: Theme.mutedText
            font.pointSize: Theme.captionText
            lineHeight: Theme.looseLineHeight
        }
    }
}
