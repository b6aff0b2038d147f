pragma ComponentBehavior: Bound

import QtQuick
import Zav.Ui
import Zav.Room.State
import Zav.Room.Text
import Zav.Room.Find

// One timeline entry: a system notice, or a message with its header, reply preview, body and actions.
Item {
    id: line

    // The model's roles; row 0 is the top indicator of older history.
    required property int index
    // Line.Top, Line.System, Line.Text, Line.Sticker or Line.Photo: which parts the row shows.
    required property int kind
    required property string content
    required property bool showHeader
    required property string authorName
    required property int nameColour
    required property bool isMod
    required property bool isZavnezeu
    required property bool hasReply
    required property string replyText
    required property url imageUrl
    required property bool mentioned
    // The count of each emoji of the room's palette, in its order.
    required property var reactionCounts
    required property bool richBody
    required property string spoken
    required property RoomScreenState room
    property RoomFind finder: null
    // The keyboard's message in the timeline, and the composer's reply target.
    property bool keyFocused: false
    property bool replyMarked: false

    readonly property bool isTop: kind === Line.Top
    readonly property bool isSystem: kind === Line.System
    readonly property bool textBody: kind === Line.Text
    readonly property bool imageBody: kind === Line.Sticker || kind === Line.Photo
    readonly property bool highlighted: !isTop && !isSystem && mentioned
    readonly property color backdrop: highlighted ? Theme.mentionBackdrop : Theme.background
    readonly property bool headed: showHeader && !isSystem && !isTop
    // "Mesaje noi" above the first message the user had not seen when the room opened.
    readonly property real dividerHeight: !isTop && room.dividerRow > 0 && index === room.dividerRow ? Theme.newMessagesHeight : 0
    readonly property bool found: !isTop && finder !== null && finder.currentRow === index && finder.query !== ""

    // Summed here rather than read from the Column, which lays out its children only at the next polish:
    // a row built above the view must have its final height at once, or the rows in view move down.
    readonly property real messageHeight: message.topPadding + message.bottomPadding + actions.height
                                          + stacked(headed, header.height) + stacked(reply.shown, reply.height)
                                          + stacked(image.active, image.height)
                                          + stacked(textBody, bodyText.height)

    // A part's share of the Column's height; like the Column, it skips parts without height.
    function stacked(shown: bool, height: real): real {
        return shown && height > 0 ? height + message.spacing : 0;
    }

    // A row kept for reuse is hidden, so it holds no keyboard focus, hover or place in a search of what is
    // shown; the view shows it again with its next record.
    ListView.onPooled: visible = false
    ListView.onReused: visible = true

    Accessible.role: Accessible.ListItem
    Accessible.name: Spoken.line(spoken, !isTop && room.dividerRow > 0 && index >= room.dividerRow)

    implicitHeight: isTop ? (room.noMore ? Theme.space2xs : Theme.topIndicatorHeight)
                  : isSystem ? dividerHeight + notice.implicitHeight + 2 * Theme.spaceXs : messageHeight + message.y
    height: implicitHeight

    // The rarer parts are built only for the records that need them.
    Loader {
        objectName: "topSpinner"
        anchors.centerIn: parent
        active: line.isTop && !line.room.noMore
        visible: active
        source: "TopIndicator.qml"
        onLoaded: {
            const spinner = item as TopIndicator;
            spinner.fetching = Qt.binding(() => line.room.loadingMore);
        }
    }

    Loader {
        id: notice

        active: line.isSystem && !line.isTop
        visible: active
        y: line.dividerHeight + Theme.spaceXs
        width: parent.width - 2 * Theme.roomInset
        x: Theme.roomInset
        source: "SystemNotice.qml"
        onLoaded: (item as SystemNotice).text = Qt.binding(() => line.content)
    }

    // Built for the one row that carries it.
    Loader {
        active: line.dividerHeight > 0
        visible: active
        width: parent.width
        height: line.dividerHeight
        source: "NewMessagesDivider.qml"
    }

    Loader {
        active: line.highlighted
        visible: active
        anchors.fill: message
        source: "MentionHighlight.qml"
        onLoaded: (item as MentionHighlight).backdrop = Qt.binding(() => line.backdrop)
    }

    Loader {
        active: line.replyMarked && !line.isTop
        visible: active
        anchors.fill: message
        source: "ReplyMark.qml"
    }

    Column {
        id: message

        visible: !line.isSystem && !line.isTop
        y: line.dividerHeight + (line.showHeader ? Theme.spaceL : Theme.lineGap)
        width: parent.width
        leftPadding: Theme.roomInset
        rightPadding: Theme.roomInset
        topPadding: Theme.space3xs
        bottomPadding: Theme.space3xs
        spacing: Theme.lineGap

        // Built in every row rather than loaded: most lines carry one, and a loader's script set-up costs
        // more than the few lines that go without.
        LineHeader {
            id: header

            visible: line.headed
            name: line.authorName
            nameColour: line.nameColour
            isMod: line.isMod
            isZavnezeu: line.isZavnezeu
        }

        Loader {
            id: reply

            readonly property bool shown: line.hasReply && message.visible

            // Kept once built, and hidden while the row's record has no reply: a reused row would otherwise
            // build and throw one away each time it is handed a record of the other kind.
            active: shown || status === Loader.Ready
            visible: shown
            width: message.width - 2 * Theme.roomInset
            source: "../Text/ReplyPreview.qml"
            onLoaded: (item as ReplyPreview).text = Qt.binding(() => line.replyText)
        }

        Loader {
            id: image

            active: line.imageBody && message.visible
            visible: active
            source: "ImageBody.qml"
            // Bound, not set: a reused row may turn from a sticker into a photo. The body works out the rest
            // from its kind.
            onLoaded: {
                const body = item as ImageBody;
                body.kind = Qt.binding(() => line.kind);
                body.source = Qt.binding(() => line.imageUrl);
                body.backdrop = Qt.binding(() => line.backdrop);
            }
        }
        SelectableText {
            id: bodyText

            objectName: "bodyText"
            visible: line.textBody
            width: message.width - 2 * Theme.roomInset
            text: line.textBody ? line.content : ""
            markup: line.textBody && line.richBody ? Links.richMarkup(line.content, Theme.accent) : ""
            foundMarkup: line.found && line.textBody && line.finder ? line.finder.markedText(line.index, Theme.accent, Theme.background) : ""
        }

        Row {
            id: actions

            spacing: Theme.spaceM

            // One label per emoji of the palette, the same in every row: a row handed another record keeps
            // its labels and only their counts change.
            Repeater {
                model: line.room.palette

                ReactionLabel {
                    required property string modelData
                    required property int index

                    objectName: "reaction"
                    emoji: modelData
                    count: line.reactionCounts[index] ?? 0
                    onClicked: line.room.react(line.index, modelData)
                    Accessible.name: "Reacționează cu " + text
                }
            }
            TextButton {
                objectName: "replyButton"
                Accessible.name: "Răspunde lui " + line.authorName
                text: "răspunde"
                // Compact: the row's reactions and text lie close around it.
                margin: 0
                color: Theme.mutedText
                font.pointSize: Theme.captionText
                onClicked: line.room.chooseReply(line.index)
            }
        }
    }

    // Built only in the focused row, like the other rare parts.
    Loader {
        active: line.keyFocused && !line.isTop
        visible: active
        x: Theme.space2xs
        y: line.isSystem ? notice.y : message.y
        width: line.width - 2 * Theme.space2xs
        height: line.isSystem ? notice.height : line.messageHeight
        source: "MessageFocus.qml"
    }
}
