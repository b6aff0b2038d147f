pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Zav.Ui
import Zav.Room.Composer

// The completion list under the word being completed (above it when the window has no room below). It
// never takes the focus: the field keeps the keys, and the completion picks the ones it needs.
Popup {
    id: popup

    required property ComposerCompletion completion
    required property TextArea field

    readonly property rect caret: field.positionToRectangle(completion.start)
    readonly property int entryHeight: 28
    // The entries are made on the first opening and then only refilled: a keystroke that changes the
    // matches makes no items.
    property bool used: false

    objectName: "completionList"
    visible: completion.active
    focus: false
    closePolicy: Popup.NoAutoClose
    // It follows the typing, so it comes and goes without transitions.
    enter: null
    exit: null
    padding: Theme.space2xs
    x: caret.x
    y: {
        const below = caret.y + caret.height;
        const window = field.Window.window;
        if (!window || field.mapToItem(null, 0, below).y + height <= window.height)
            return below;
        return caret.y - height;
    }
    width: 280
    background: Rectangle {
        color: Theme.panel
        border.color: Theme.divider
        radius: Theme.radiusL
    }
    onOpened: used = true

    Item {
        implicitWidth: popup.width - popup.leftPadding - popup.rightPadding
        implicitHeight: entries.implicitHeight

        Column {
            id: entries

            width: parent.width

            Repeater {
                model: popup.used || popup.completion.active ? popup.completion.maxItems : 0

                delegate: Rectangle {
                    id: entry

                    required property int index
                    readonly property string value: popup.completion.items[index] ?? ""

                    objectName: "completionEntry"
                    visible: value !== ""
                    width: entries.width
                    height: popup.entryHeight
                    radius: Theme.radiusM
                    color: index === popup.completion.current ? Theme.selection : "transparent"
                    Accessible.role: Accessible.ListItem
                    Accessible.name: label.text

                    Image {
                        id: glyph

                        visible: !popup.completion.names
                        x: Theme.spaceXs
                        anchors.verticalCenter: parent.verticalCenter
                        source: popup.completion.names || entry.value === "" ? ""
                            : "image://zavemoji/" + encodeURIComponent(Theme.fontFamily) + "/" + Theme.bodyText
                              + "/" + encodeURIComponent(Theme.primaryText.toString()) + "/"
                              + encodeURIComponent(entry.value.replace(/\ufe0f/g, ""))
                        // Drawn off the UI thread, and then shared through the pixmap cache.
                        asynchronous: true
                        cache: true
                    }
                    Text {
                        id: label

                        x: popup.completion.names ? Theme.spaceXs : glyph.x + popup.entryHeight
                        width: parent.width - x - Theme.spaceXs
                        anchors.verticalCenter: parent.verticalCenter
                        text: popup.completion.names ? "@" + entry.value : popup.completion.details[entry.index] ?? ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.primaryText
                        font.pointSize: Theme.bodyText
                    }
                }
            }
        }

        // One for every entry, which are all of one height.
        MouseArea {
            anchors.fill: parent
            onClicked: mouse => popup.completion.accept(Math.floor(mouse.y / popup.entryHeight))
        }
    }
}
