pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls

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

    delegate: Item {
        id: rowItem

        required property int index
        required property bool isTop
        required property var model

        width: ListView.view.width
        height: isTop ? (list.room.noMore ? 4 : 23) : lineLoader.height

        Spinner {
            objectName: "topSpinner"
            anchors.centerIn: parent
            visible: rowItem.isTop && !list.room.noMore
        }
        Loader {
            id: lineLoader

            width: parent.width
            height: item ? (item as MessageLine).height : 0
            active: !rowItem.isTop
            sourceComponent: MessageLine {
                width: rowItem.width
                entry: rowItem.model
                row: rowItem.index
                room: list.room
            }
        }
    }
}
