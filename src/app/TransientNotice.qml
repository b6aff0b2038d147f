import QtQuick
import Zav.Ui

// The floating bar near the bottom edge; a new notice replaces the shown one and restarts the time.
Rectangle {
    id: notice

    property int duration: 4000
    property alias text: label.text

    function show(text) {
        label.text = text;
        visible = true;
        timer.restart();
    }

    visible: false
    width: Math.min(label.implicitWidth + 2 * Theme.space2xl,
                    (parent ? parent.width : Theme.windowWidth) - 2 * Theme.space2xl)
    height: label.implicitHeight + 2 * Theme.spaceL
    radius: Theme.radiusM
    color: Theme.fieldFill

    Text {
        id: label

        objectName: "noticeText"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
        anchors.fill: parent
        anchors.leftMargin: Theme.space2xl
        anchors.rightMargin: Theme.space2xl
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.primaryText
        font.pointSize: Theme.noticeText
    }

    Timer {
        id: timer

        interval: notice.duration
        onTriggered: notice.visible = false
    }

    Connections {
        target: Notices

        function onRequested(text) {
            notice.show(text);
        }
    }
}
