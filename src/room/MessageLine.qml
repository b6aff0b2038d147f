pragma ComponentBehavior: Bound

import QtQuick
import Zav.Ui
import Zav.Room

// One timeline entry: a system notice, or a message with its header, reply preview, body and actions.
Item {
    id: line

    // The model's roles; row 0 is the top indicator of older history.
    required property int index
    required property bool isTop
    required property bool isSystem
    required property string content
    required property bool showHeader
    required property string authorName
    required property int nameColour
    required property bool isMod
    required property bool isZavnezeu
    required property bool hasReply
    required property string replyText
    required property int bodyKind
    required property url imageUrl
    required property bool mentioned
    required property var reactions
    property RoomScreenState room

    readonly property bool highlighted: !isTop && !isSystem && mentioned
    readonly property color backdrop: highlighted ? Qt.tint(Theme.background, Qt.rgba(0.753, 0.518, 0.988, 0.07))
                                                : Theme.background

    // Summed here rather than read from the Column, which lays out its children only at the next polish:
    // a row built above the view must have its final height at once, or the rows in view move down.
    readonly property real messageHeight: message.topPadding + message.bottomPadding + actions.height
                                          + stacked(header.active, header.height) + stacked(reply.active, reply.height)
                                          + stacked(image.active, image.height)
                                          + stacked(bodyKind === 2, bodyText.height)

    // A part's share of the Column's height; like the Column, it skips parts without height.
    function stacked(shown: bool, height: real): real {
        return shown && height > 0 ? height + message.spacing : 0;
    }

    implicitHeight: isTop ? (room.noMore ? 4 : 23)
                  : isSystem ? notice.implicitHeight + 12 : messageHeight + message.y
    height: implicitHeight

    // Only the parts a record needs are built: most rows are a header, a text and the actions.
    Loader {
        objectName: "topSpinner"
        anchors.centerIn: parent
        active: line.isTop && !line.room.noMore
        visible: active
        source: "Spinner.qml"
    }

    Loader {
        id: notice

        active: line.isSystem && !line.isTop
        visible: active
        y: 6
        width: parent.width - 32
        x: 16
        source: "SystemNotice.qml"
        onLoaded: (item as SystemNotice).text = Qt.binding(() => line.content)
    }

    Loader {
        active: line.highlighted
        visible: active
        anchors.fill: message
        source: "MentionHighlight.qml"
        onLoaded: (item as MentionHighlight).backdrop = Qt.binding(() => line.backdrop)
    }

    Column {
        id: message

        visible: !line.isSystem && !line.isTop
        y: line.showHeader ? 12 : 3
        width: parent.width
        leftPadding: 16
        rightPadding: 16
        topPadding: 2
        bottomPadding: 2
        spacing: 3

        Loader {
            id: header

            active: line.showHeader && message.visible
            visible: active
            source: "LineHeader.qml"
            onLoaded: {
                const header = item as LineHeader;
                header.name = Qt.binding(() => line.authorName);
                header.nameColour = Qt.binding(() => line.nameColour);
                header.isMod = Qt.binding(() => line.isMod);
                header.isZavnezeu = Qt.binding(() => line.isZavnezeu);
            }
        }

        Loader {
            id: reply

            active: line.hasReply && message.visible
            visible: active
            width: message.width - 32
            source: "ReplyPreview.qml"
            onLoaded: (item as ReplyPreview).text = Qt.binding(() => line.replyText)
        }

        Loader {
            id: image

            active: line.bodyKind !== 2 && message.visible
            visible: active
            source: "ImageBody.qml"
            onLoaded: {
                const body = item as ImageBody;
                const sticker = line.bodyKind === 0;
                body.objectName = sticker ? "sticker" : "photo";
                body.boxWidth = sticker ? 110 : 260;
                body.radius = sticker ? 0 : 8;
                body.fallback = sticker ? "[sticker]" : "[poză]";
                body.viewable = !sticker;
                body.source = Qt.binding(() => line.imageUrl);
                body.backdrop = Qt.binding(() => line.backdrop);
            }
        }
        SelectableText {
            id: bodyText

            objectName: "bodyText"
            visible: line.bodyKind === 2
            width: message.width - 32
            text: line.bodyKind === 2 ? line.content : ""
        }

        Row {
            id: actions

            spacing: 10

            Repeater {
                model: line.reactions

                ReactionLabel {
                    required property var modelData

                    objectName: "reaction"
                    text: modelData.text
                    emoji: modelData.emoji
                    counted: modelData.counted
                    onClicked: line.room.react(line.index, modelData.emoji)
                }
            }
            Text {
                objectName: "replyButton"
                text: "răspunde"
                textFormat: Text.PlainText
                color: Theme.mutedText
                font.family: Theme.fontFamily
                font.pointSize: 10.5 * 0.75

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: line.room.chooseReply(line.index)
                }
            }
        }
    }
}
