import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Layouts
import Zav.Ui

// One room in the sidebar: lock, name, online count, unread badge.
ItemDelegate {
    id: entry

    required property string slug
    required property string name
    required property bool locked
    required property string unread
    required property string online
    required property bool selected

    signal tapped(string slug)

    objectName: "entry:" + slug
    leftPadding: Theme.sidebarInset
    rightPadding: Theme.spaceXl
    topPadding: Theme.spaceM
    bottomPadding: Theme.spaceM
    onClicked: tapped(slug)
    Accessible.name: name + (online !== "" ? ", " + online + " online" : "") + (unread !== "" ? ", " + unread + " necitite" : "")
                     + (locked ? ", blocată" : "")
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: tapped(slug)
    Keys.onEnterPressed: tapped(slug)

    background: Rectangle {
        implicitHeight: Theme.entryHeight
        color: entry.selected ? Theme.fieldFill : "transparent"
        border.width: entry.visualFocus ? 2 : 0
        border.color: Theme.accent

        Ripple {
            width: parent.width
            height: parent.height
            clip: visible
            pressed: entry.pressed
            anchor: entry
            active: entry.down || entry.visualFocus || entry.hovered
            color: entry.Material.rippleColor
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
