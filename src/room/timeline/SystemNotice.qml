import QtQuick
import Zav.Ui

// A system notice: its text between two divider lines. Anchored rather than a RowLayout, so its height is
// known as soon as it is built and the row above the view does not grow after the list placed it.
Item {
    id: notice

    property string text

    implicitHeight: label.implicitHeight

    Rectangle {
        anchors.left: parent.left
        anchors.right: label.left
        anchors.rightMargin: Theme.spaceM
        anchors.verticalCenter: parent.verticalCenter
        height: 1
        color: Theme.divider
    }
    Text {
        id: label

        objectName: "systemText"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, notice.width * Theme.systemNoticeShare)
        text: notice.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.mutedText
        font.pointSize: Theme.footnoteText
    }
    Rectangle {
        anchors.left: label.right
        anchors.leftMargin: Theme.spaceM
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        height: 1
        color: Theme.divider
    }
}
