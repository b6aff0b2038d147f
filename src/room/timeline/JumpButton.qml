import QtQuick
import Zav.Ui
import Zav.Room.State
import Zav.Room.Timeline

// The way back to the newest line: a round button at the bottom right, shown while the view is far from the
// end, with the number of messages that arrived live since it stopped following. The timeline's scroll owner
// decides all of it; the button only shows its state and asks it to go to the end.
Item {
    id: jump

    property TimelineScroll scroll
    // The "@" button stands above this one's place, shown or not.
    property TimelineMentions mentions: null

    MentionsButton {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: Theme.spaceXl
        anchors.bottomMargin: 2 * Theme.spaceXl + Theme.jumpButtonSize
        mentions: jump.mentions
    }

    Item {
        id: button

        objectName: "jumpButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spaceXl
        // The count sits half above the circle: the button's area takes it in, so a click on it counts.
        width: Math.max(circle.width, count.visible ? count.width : 0)
        height: circle.height + (count.visible ? count.height / 2 : 0)
        visible: jump.scroll !== null && jump.scroll.far

        Rectangle {
            id: circle

            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: Theme.jumpButtonSize
            height: Theme.jumpButtonSize
            radius: width / 2
            color: Theme.accent

            Text {
                anchors.centerIn: parent
                text: "↓"
                textFormat: Text.PlainText
                color: Theme.background
                font.pointSize: Theme.glyphText
                font.weight: Font.DemiBold
            }
        }

        Rectangle {
            id: count

            objectName: "jumpCount"
            visible: jump.scroll !== null && jump.scroll.unseen > 0
            anchors.horizontalCenter: circle.horizontalCenter
            anchors.verticalCenter: circle.top
            width: Math.max(height, countText.implicitWidth + Theme.spaceM)
            height: countText.implicitHeight + Theme.space2xs
            radius: height / 2
            color: Theme.redAccent

            Text {
                id: countText

                objectName: "jumpCountText"
                anchors.centerIn: parent
                text: jump.scroll === null ? "" : jump.scroll.unseen > 99 ? "99+" : String(jump.scroll.unseen)
                textFormat: Text.PlainText
                color: Theme.white
                font.pointSize: Theme.badgeText
                font.weight: Font.DemiBold
            }
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: jump.scroll.toEnd()
        }
    }
}
