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
    leftPadding: 20
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    onClicked: tapped(slug)
    Accessible.name: name + (online !== "" ? ", " + online + " online" : "") + (unread !== "" ? ", " + unread + " necitite" : "")
                     + (locked ? ", blocată" : "")
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: tapped(slug)
    Keys.onEnterPressed: tapped(slug)

    background: Rectangle {
        implicitHeight: 40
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
        spacing: 8

        LockIcon {
            objectName: "lock"
            visible: entry.locked
            Layout.preferredWidth: 13
            Layout.preferredHeight: 13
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
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: entry.selected ? Font.DemiBold : Font.Normal
        }

        Text {
            objectName: "online"
            visible: entry.online !== ""
            text: entry.online
            color: Theme.mutedText
            font.family: Theme.fontFamily
            font.pixelSize: 11
        }

        Label {
            objectName: "unread"
            visible: entry.unread !== ""
            Layout.preferredHeight: 18
            Layout.minimumWidth: 18
            leftPadding: 6
            rightPadding: 6
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: entry.unread
            color: Theme.white
            font.family: Theme.fontFamily
            font.pixelSize: 10
            font.bold: true
            background: Rectangle {
                radius: 9
                color: Theme.accent
            }
        }
    }
}
