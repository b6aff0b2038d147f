import QtQuick
import Zav.Ui

// Keeps the timeline at its end while it is there, and offers the way back when it is not: a round
// button at the bottom right, with the number of messages that arrived live since the view left the end.
// The view stays at the end through any change of its size or of its rows' heights (a resize, a composer
// growing by a line), exactly as it follows new messages; a view scrolled back keeps its place.
Item {
    id: jump

    property ListView view
    property int unseen: 0
    // The view was at its end when it last moved: a change of size or content takes it back there.
    property bool pinned: true
    property real lastContentY: 0

    // How far the view's bottom edge is above the end of the content.
    readonly property real distance: view ? Math.max(0, view.originY + view.contentHeight - view.contentY
                                                     - view.height) : 0
    readonly property bool atEnd: distance < 2
    readonly property bool far: view !== null && view.visible && distance > view.height

    function toEnd() {
        view.forceLayout();
        view.positionViewAtEnd();
        view.positionViewAtEnd(); // rows first built by the move above may settle taller: once more, exact
        unseen = 0;
        pinned = true;
    }

    // One page up (-1) or down (1), as far as the content goes; the view's own scroll handling follows.
    function page(direction: int) {
        const top = view.originY;
        const bottom = Math.max(top, view.originY + view.contentHeight - view.height);
        view.contentY = Math.max(top, Math.min(bottom, view.contentY + direction * view.height));
        // The user's own move: it decides, even while a resize is being held at the end.
        settle();
    }

    // Whether the view stays at the end is decided by where it is now.
    function settle() {
        holdTimer.stop();
        lastContentY = view.contentY;
        pinned = distance < 2;
    }

    // A move of the view (by the user, a key or the program) decides whether it stays at the end; any
    // other change of the distance (a resize, rows growing or coming in) takes a pinned view back there.
    onDistanceChanged: {
        if (!view)
            return;
        // A drag, a flick or the wheel: the user's move is never undone, not even during a resize hold.
        if (view.moving) {
            settle();
            return;
        }
        // Just resized: the rows re-wrap and the view moves by itself over the next frames.
        if (holdTimer.running) {
            lastContentY = view.contentY;
            if (distance >= 2 && !repinTimer.running)
                repinTimer.start();
            return;
        }
        // Read from the distance itself: the atEnd binding may not have caught up yet.
        const ended = distance < 2;
        const moved = view.contentY - lastContentY;
        lastContentY = view.contentY;
        // A move decides. As rows above grow (a photo arriving) the view also shifts itself by a fraction of
        // a pixel, in the same change as the content grows: that is not a move, and a pinned view goes
        // back to the end.
        if (Math.abs(moved) >= 1)
            pinned = ended;
        if (pinned && !ended && !repinTimer.running)
            repinTimer.start();
    }

    Connections {
        target: jump.view

        function onWidthChanged() {
            jump.holdEnd();
        }
        function onHeightChanged() {
            jump.holdEnd();
        }
    }

    function holdEnd() {
        if (!pinned)
            return;
        holdTimer.restart();
        if (!repinTimer.running)
            repinTimer.start();
    }

    Timer {
        id: holdTimer

        interval: 250
    }

    // Once the view has laid out the change: a burst of size changes shares one move.
    Timer {
        id: repinTimer

        interval: 0
        onTriggered: {
            if (jump.pinned && !jump.atEnd)
                jump.toEnd();
        }
    }

    onAtEndChanged: {
        if (atEnd)
            unseen = 0;
    }

    Connections {
        target: jump.view ? jump.view.model : null

        // Rows added at the end while the view is away from it are live messages the user has not seen;
        // older pages go in at the top (row 1) and are not counted.
        function onRowsInserted(parent: var, first: int, last: int) {
            if (jump.distance >= 2 && first > 1 && last === jump.view.model.rowCount() - 1)
                jump.unseen += last - first + 1;
        }
        function onModelReset() {
            jump.unseen = 0;
        }
    }

    Rectangle {
        id: button

        objectName: "jumpButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: 40
        height: 40
        radius: 20
        visible: jump.far
        color: Theme.accent

        Text {
            anchors.centerIn: parent
            text: "↓"
            textFormat: Text.PlainText
            color: Theme.background
            font.pixelSize: 20
            font.weight: 600
        }

        Rectangle {
            objectName: "jumpCount"
            visible: jump.unseen > 0
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.verticalCenter: parent.top
            width: Math.max(height, countText.implicitWidth + 10)
            height: countText.implicitHeight + 4
            radius: height / 2
            color: Theme.redAccent

            Text {
                id: countText

                objectName: "jumpCountText"
                anchors.centerIn: parent
                text: jump.unseen > 99 ? "99+" : String(jump.unseen)
                textFormat: Text.PlainText
                color: Theme.white
                font.family: Theme.fontFamily
                font.pointSize: 10 * 0.75
                font.weight: 600
            }
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: jump.toEnd()
        }
    }
}
