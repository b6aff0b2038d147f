pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Zav.Ui
import Zav.Room.Composer

// The emoji picker, above the composer: a search field that keeps the focus while the arrows move the
// selection through the grid; Enter or a click hands the emoji over and closes, Esc just closes.
Popup {
    id: picker

    readonly property alias model: grid
    readonly property int cellSize: 36
    readonly property int columns: 9

    // The emoji chosen, as it is written into text.
    signal chosen(string emoji)

    function showSelected() {
        if (grid.selectedRow >= 0)
            list.positionViewAtIndex(grid.selectedRow, ListView.Contain);
    }

    function choose(item: int) {
        const e = grid.pick(item);
        if (e === "")
            return;
        picker.close();
        picker.chosen(e);
    }

    objectName: "emojiPicker"
    padding: Theme.spaceS
    focus: true
    // Esc is the search field's, through the key map.
    closePolicy: Popup.CloseOnPressOutsideParent
    // Shown and gone at once: a closing transition still running would swallow the next opening.
    enter: null
    exit: null
    background: Rectangle {
        color: Theme.panel
        border.color: Theme.divider
        radius: Theme.radiusL
    }
    onAboutToShow: {
        grid.reset();
        list.positionViewAtBeginning();
        search.text = "";
        search.forceActiveFocus();
    }

    EmojiPickerModel {
        id: grid

        columns: picker.columns
        query: search.text
        onSelectedChanged: picker.showSelected()
    }

    Column {
        spacing: Theme.spaceXs

        TextField {
            id: search

            objectName: "emojiSearch"
            Accessible.name: "Caută emoji"
            width: list.width
            placeholderText: "Caută emoji…"
            placeholderTextColor: Theme.mutedText
            color: Theme.primaryText
            font.pointSize: Theme.messageText
            selectByMouse: true
            background: Rectangle {
                color: Theme.fieldFill
                radius: Theme.radiusXl
            }
            Keys.onPressed: event => {
                if (KeyMap.matches("emoji.move", event.key, event.modifiers)) {
                    const dx = event.key === Qt.Key_Left ? -1 : event.key === Qt.Key_Right ? 1 : 0;
                    grid.move(dx, event.key === Qt.Key_Up ? -1 : event.key === Qt.Key_Down ? 1 : 0);
                } else if (KeyMap.matches("emoji.insert", event.key, event.modifiers)) {
                    picker.choose(-1);
                } else if (KeyMap.matches("emoji.close", event.key, event.modifiers)) {
                    picker.close();
                } else {
                    return;
                }
                event.accepted = true;
            }
        }

        ListView {
            id: list

            objectName: "emojiGrid"
            width: picker.columns * picker.cellSize
            height: 8 * picker.cellSize
            clip: true
            model: grid
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: Item {
                id: row

                required property string title
                required property list<string> cells
                required property int first

                width: list.width
                height: title === "" ? picker.cellSize : header.implicitHeight + Theme.spaceXs

                Text {
                    id: header

                    visible: row.title !== ""
                    anchors.bottom: parent.bottom
                    text: row.title
                    textFormat: Text.PlainText
                    color: Theme.mutedText
                    font.pointSize: Theme.smallText
                }

                Repeater {
                    model: row.cells.length

                    delegate: Item {
                        id: cell

                        required property int index
                        readonly property string modelData: row.cells[index] ?? ""
                        readonly property int item: row.first + index
                        readonly property bool selected: item === grid.selected

                        x: index * picker.cellSize
                        width: picker.cellSize
                        height: picker.cellSize
                        Accessible.role: Accessible.Button
                        Accessible.name: grid.nameOf(item)
                        Accessible.onPressAction: picker.choose(cell.item)

                        Rectangle {
                            anchors.fill: parent
                            radius: Theme.radiusM
                            color: cell.selected ? Theme.selection : "transparent"
                        }
                        Image {
                            anchors.centerIn: parent
                            // Drawn once into an image shared through the pixmap cache, off the UI thread. The
                            // cells keep their size at every zoom (a larger picker would not fit above the
                            // composer of a small window), so the glyphs keep theirs.
                            source: "image://zavemoji/" + encodeURIComponent(Theme.fontFamily) + "/"
                                    + Theme.glyphText / Theme.zoom
                                    + "/" + encodeURIComponent(Theme.primaryText.toString()) + "/"
                                    + encodeURIComponent(cell.modelData)
                            asynchronous: true
                            cache: true
                        }
                        MouseArea {
                            anchors.fill: parent
                            hoverEnabled: true
                            onEntered: grid.select(cell.item)
                            onClicked: picker.choose(cell.item)
                        }
                    }
                }
            }
        }

        Text {
            objectName: "emojiName"
            width: list.width
            // The selection's name, or that nothing matched.
            text: grid.count === 0 ? "Niciun emoji găsit" : grid.selectedName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.mutedText
            font.pointSize: Theme.smallText
        }
    }
}
