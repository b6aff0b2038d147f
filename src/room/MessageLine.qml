pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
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

    implicitHeight: isTop ? (room.noMore ? 4 : 23)
                  : isSystem ? notice.implicitHeight + 12 : message.implicitHeight + message.y
    height: implicitHeight

    Spinner {
        objectName: "topSpinner"
        anchors.centerIn: parent
        visible: line.isTop && !line.room.noMore
    }

    RowLayout {
        id: notice

        visible: line.isSystem && !line.isTop
        y: 6
        width: parent.width - 32
        x: 16
        spacing: 10

        Rectangle {
            Layout.fillWidth: true
            height: 1
            color: Theme.divider
        }
        Text {
            objectName: "systemText"
            Layout.maximumWidth: notice.width * 0.7
            text: line.content
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.mutedText
            font.family: Theme.fontFamily
            font.pointSize: 11.5 * 0.75
        }
        Rectangle {
            Layout.fillWidth: true
            height: 1
            color: Theme.divider
        }
    }

    Rectangle {
        objectName: "mentionHighlight"
        visible: line.highlighted
        anchors.fill: message
        color: line.backdrop

        Rectangle {
            width: 2.5
            height: parent.height
            color: Theme.accent
        }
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

        Row {
            visible: line.showHeader
            spacing: 6

            Text {
                objectName: "authorName"
                text: line.authorName
                textFormat: Text.PlainText
                color: line.nameColour === 0 ? Theme.accent
                     : line.nameColour === 1 ? Theme.primaryText : Theme.otherAuthor
                font.family: Theme.fontFamily
                font.pointSize: 12.5 * 0.75
                font.weight: 600
            }
            Tag {
                visible: line.isMod
                text: "MOD"
                tint: Theme.orangeAccent
                anchors.verticalCenter: parent.verticalCenter
            }
            Tag {
                visible: line.isZavnezeu
                text: "ZAVNEZEU"
                tint: Theme.accent
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Item {
            visible: line.hasReply
            width: message.width - 32
            height: visible ? replyText.implicitHeight + 4 : 0

            Rectangle {
                width: 2
                height: parent.height
                color: Theme.divider
            }
            Text {
                id: replyText

                objectName: "replyPreview"
                x: 8
                y: 2
                width: parent.width - 8
                text: line.replyText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.mutedText
                font.family: Theme.fontFamily
                font.pointSize: 11 * 0.75
            }
        }

        ImageBody {
            objectName: "sticker"
            visible: line.bodyKind === 0
            active: visible
            source: line.bodyKind === 0 ? line.imageUrl : ""
            boxWidth: 110
            fallback: "[sticker]"
            backdrop: line.backdrop
        }
        ImageBody {
            objectName: "photo"
            visible: line.bodyKind === 1
            active: visible
            source: line.bodyKind === 1 ? line.imageUrl : ""
            boxWidth: 260
            radius: 8
            fallback: "[poză]"
            backdrop: line.backdrop
        }
        SelectableText {
            objectName: "bodyText"
            visible: line.bodyKind === 2
            width: message.width - 32
            text: line.bodyKind === 2 ? line.content : ""
        }

        Row {
            spacing: 10

            Repeater {
                model: line.reactions

                Text {
                    required property var modelData

                    objectName: "reaction"
                    text: modelData.text
                    textFormat: Text.PlainText
                    color: modelData.counted ? Theme.primaryText : Theme.mutedText
                    font.family: Theme.fontFamily
                    font.pointSize: 11 * 0.75

                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -3
                        cursorShape: Qt.PointingHandCursor
                        onClicked: line.room.react(line.index, parent.modelData.emoji)
                    }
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
