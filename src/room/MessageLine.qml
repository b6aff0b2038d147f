pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Zav.Ui

// One timeline entry: a system notice, or a message with its header, reply preview, body and actions.
Item {
    id: line

    required property var entry
    required property int row
    required property RoomScreenState room

    readonly property bool mentioned: !entry.isSystem && entry.mentioned
    readonly property color backdrop: mentioned ? Qt.tint(Theme.background, Qt.rgba(0.753, 0.518, 0.988, 0.07))
                                                : Theme.background

    implicitHeight: entry.isSystem ? notice.implicitHeight + 12 : message.implicitHeight + message.y
    height: implicitHeight

    RowLayout {
        id: notice

        visible: line.entry.isSystem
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
            text: line.entry.isSystem ? line.entry.content : ""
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
        visible: line.mentioned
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

        visible: !line.entry.isSystem
        y: line.entry.showHeader ? 12 : 3
        width: parent.width
        leftPadding: 16
        rightPadding: 16
        topPadding: 2
        bottomPadding: 2
        spacing: 3

        Row {
            visible: line.entry.showHeader
            spacing: 6

            Text {
                objectName: "authorName"
                text: line.entry.authorName ?? ""
                textFormat: Text.PlainText
                color: line.entry.nameColour === 0 ? Theme.accent
                     : line.entry.nameColour === 1 ? Theme.primaryText : Theme.otherAuthor
                font.family: Theme.fontFamily
                font.pointSize: 12.5 * 0.75
                font.weight: 600
            }
            Tag {
                visible: line.entry.isMod
                text: "MOD"
                tint: Theme.orangeAccent
                anchors.verticalCenter: parent.verticalCenter
            }
            Tag {
                visible: line.entry.isZavnezeu
                text: "ZAVNEZEU"
                tint: Theme.accent
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Item {
            visible: line.entry.hasReply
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
                text: line.entry.hasReply ? line.entry.replyText : ""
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
            visible: line.entry.bodyKind === 0
            active: visible
            source: line.entry.bodyKind === 0 ? line.entry.imageUrl : ""
            boxWidth: 110
            fallback: "[sticker]"
            backdrop: line.backdrop
        }
        ImageBody {
            objectName: "photo"
            visible: line.entry.bodyKind === 1
            active: visible
            source: line.entry.bodyKind === 1 ? line.entry.imageUrl : ""
            boxWidth: 260
            radius: 8
            fallback: "[poză]"
            backdrop: line.backdrop
        }
        SelectableText {
            objectName: "bodyText"
            visible: line.entry.bodyKind === 2
            width: message.width - 32
            text: line.entry.bodyKind === 2 ? line.entry.content : ""
        }

        Row {
            spacing: 10

            Repeater {
                model: line.entry.reactions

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
                        onClicked: line.room.react(line.row, parent.modelData.emoji)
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
                    onClicked: line.room.chooseReply(line.row)
                }
            }
        }
    }
}
