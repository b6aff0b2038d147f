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

    // A photo in a row asks for the viewer or its menu here: the room screen holds both, so they outlive
    // the row (which the view destroys once it scrolls out of reach, and a live trim may drop).
    signal photoOpened(url source)
    signal photoMenuRequested(url source)

    model: room.model
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    // Rows are built only in and near view, and a row scrolled out of reach is kept for the next one to
    // come in rather than destroyed: building a row costs far more than handing it another record.
    cacheBuffer: 400
    reuseItems: true

    ScrollBar.vertical: ScrollBar { }

    delegate: MessageLine {
        width: ListView.view.width
        room: list.room
    }
}
