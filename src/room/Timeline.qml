pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Zav.Room

// The room's timeline, oldest at the top. Row 0 is the indicator of older history.
ListView {
    id: list

    required property RoomScreenState room
    // How the room's state reads and moves this list.
    readonly property TimelineScroll scroll: TimelineScroll {
        list: list
    }

    model: room.model
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    // Rows are built only in and near view.
    cacheBuffer: 400

    ScrollBar.vertical: ScrollBar { }

    delegate: MessageLine {
        width: ListView.view.width
        room: list.room
    }
}
