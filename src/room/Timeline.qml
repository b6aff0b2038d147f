pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Zav.Room

// The room's timeline, oldest at the top. Row 0 is the indicator of older history.
ListView {
    id: list

    property RoomScreenState room

    model: room.model
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    // Rows are built only in and near view.
    cacheBuffer: 400
    onContentYChanged: room.scrolled()
    onHeightChanged: room.scrolled()

    ScrollBar.vertical: ScrollBar { }

    delegate: MessageLine {
        width: ListView.view.width
        room: list.room
    }
}
