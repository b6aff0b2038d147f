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
    rightPadding: Theme.entryEndInset
    topPadding: Theme.entryVerticalPadding
    bottomPadding: Theme.entryVerticalPadding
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
        spacing: Theme.entrySpacing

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
            font.pixelSize: Theme.bodySize
            font.weight: entry.selected ? Font.DemiBold : Font.Normal
        }

        Text {
            objectName: "online"
            visible: entry.online !== ""
            text: entry.online
            color: Theme.mutedText
            font.pixelSize: Theme.countSize
        }

        Label {
            objectName: "unread"
            visible: entry.unread !== ""
            Layout.preferredHeight: Theme.badgeHeight
            Layout.minimumWidth: Theme.badgeHeight
            leftPadding: Theme.badgePadding
            rightPadding: Theme.badgePadding
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: entry.unread
            color: Theme.white
            font.pixelSize: Theme.badgeSize
            font.bold: true
            background: Rectangle {
                radius: Theme.badgeRadius
                color: Theme.accent
            }
        }
    }
}
