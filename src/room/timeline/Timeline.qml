pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Zav.Room.State
import Zav.Room.Find
import Zav.Room.Timeline

// The room's timeline, oldest at the top. Row 0 is the indicator of older history.
ListView {
    id: list

    required property RoomScreenState room
    // Find in the room, while its bar is open: the current match's line shows where the query stands.
    property RoomFind finder: null
    // The one owner of this list's position: the room's state, the keys and the jump button move the list
    // through it, and it keeps the newest line in view while it follows.
    readonly property TimelineScroll scroll: TimelineScroll {
        list: list
        scrollBar: bar
    }
    // The messages meant for the user that they have not seen yet.
    readonly property TimelineMentions mentions: TimelineMentions {
        room: list.room
    }
    // The focused message and the reply target walked by the keyboard.
    readonly property TimelineKeys keyboard: TimelineKeys {
        list: list
        room: list.room
        onPhotoRequested: source => list.photoOpened(source)
    }

    // A photo in a row asks for the viewer or its menu here: the room screen holds both, so they outlive
    // the row (which the view destroys once it scrolls out of reach, and a live trim may drop).
    signal photoOpened(url source)
    signal photoMenuRequested(url source)

    // The keyboard comes in at the newest message.
    function enter() {
        forceActiveFocus(Qt.BacktabFocusReason);
        keyboard.enter();
    }

    model: room.model
    // One stop in the Tab order; inside it the arrows move between messages.
    activeFocusOnTab: true
    Accessible.name: "Conversație"
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    // Rows are built only in and near view, and a row scrolled out of reach is kept for the next one to
    // come in rather than destroyed: building a row costs far more than handing it another record. The
    // margin is about two rows: an older page kept in place above the view fills it with rows the user
    // does not see yet, and at 400 px that took about a tenth of each page's time; scrolling brings rows in
    // from the pool as fast either way.
    cacheBuffer: 120
    reuseItems: true
    // Its arrow keys would move the view behind the owner's back.
    keyNavigationEnabled: false

    ScrollBar.vertical: ScrollBar {
        id: bar

        objectName: "scrollBar"
    }

    delegate: MessageLine {
        id: row

        width: ListView.view.width
        room: list.room
        finder: list.finder
        keyFocused: list.activeFocus && row.index === list.keyboard.current
        replyMarked: row.index === list.keyboard.replyRow
    }
}
