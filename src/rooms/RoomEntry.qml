import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Layouts
import Zav.Ui

// One room in the sidebar: lock, name, muted mark, online count, unread badge.
ItemDelegate {
    id: entry

    required property string slug
    required property string name
    required property bool locked
    required property string unread
    required property string online
    required property bool selected
    required property bool muted

    signal tapped(string slug)
    // The entry's menu, asked for by the right button or the keyboard at a point of the entry.
    signal menuRequested(string slug, bool muted, real x, real y)

    objectName: "entry:" + slug
    leftPadding: Theme.sidebarInset
    rightPadding: Theme.spaceXl
    topPadding: Theme.spaceM
    bottomPadding: Theme.spaceM
    onClicked: tapped(slug)
    Accessible.name: Spoken.roomEntry(name, locked, unread, online) + (muted ? ", fără notificări" : "")
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: tapped(slug)
    Keys.onEnterPressed: tapped(slug)
    Keys.onMenuPressed: menuRequested(slug, muted, width / 2, height)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
            menuRequested(slug, muted, width / 2, height);
            event.accepted = true;
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint, button) => entry.menuRequested(entry.slug, entry.muted, eventPoint.position.x,
                                                              eventPoint.position.y)
    }

    background: Rectangle {
        implicitHeight: Theme.entryHeight
        color: entry.selected ? Theme.fieldFill : "transparent"
        border.width: entry.visualFocus ? 2 : 0
        border.color: Theme.accent

        // Material's press and hover wave, made only while the pointer or the focus is on the entry: each
        // one holds its own drawing resources, several hundred KiB for every entry of a long list.
        Loader {
            width: parent.width
            height: parent.height
            active: entry.down || entry.pressed || entry.visualFocus || entry.hovered
            sourceComponent: Component {
                Ripple {
                    clip: visible
                }
            }
            onLoaded: {
                const ripple = item as Ripple;
                ripple.anchor = entry;
                ripple.pressed = Qt.binding(() => entry.pressed);
                ripple.active = Qt.binding(() => entry.down || entry.visualFocus || entry.hovered);
                ripple.color = Qt.binding(() => entry.Material.rippleColor);
            }
        }
    }

    contentItem: RowLayout {
        spacing: Theme.spaceS

        LockIcon {
            objectName: "lock"
            visible: entry.locked
            Layout.preferredWidth: Theme.lockSize
            Layout.preferredHeight: Theme.lockSize
            color: Theme.mutedText
        }

        Text {
            objectName: "name"
            Layout.fillWidth: true
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            text: entry.name
            color: entry.locked ? Theme.mutedText : entry.selected ? Theme.accent : Theme.primaryText
            font.pointSize: Theme.bodyText
            font.weight: entry.selected ? Font.DemiBold : Font.Normal
        }

        MutedIcon {
            objectName: "muted"
            visible: entry.muted
            Layout.preferredWidth: Theme.lockSize
            Layout.preferredHeight: Theme.lockSize
            color: Theme.mutedText
        }

        Text {
            objectName: "online"
            visible: entry.online !== ""
            text: entry.online
            color: Theme.mutedText
            font.pointSize: Theme.smallText
        }

        Label {
            objectName: "unread"
            visible: entry.unread !== ""
            Layout.preferredHeight: Theme.badgeHeight
            Layout.minimumWidth: Theme.badgeHeight
            leftPadding: Theme.spaceXs
            rightPadding: Theme.spaceXs
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: entry.unread
            color: Theme.white
            font.pointSize: Theme.badgeText
            font.bold: true
            background: Rectangle {
                radius: height / 2
                color: Theme.accent
            }
        }
    }
}
