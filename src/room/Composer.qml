import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zav.Ui
import Zav.Room

// The bottom strip: the reply bar when a target is chosen, the message field and the send button.
Rectangle {
    id: composer

    property RoomScreenState room
    readonly property int maxLength: 500

    function focusField() {
        field.forceActiveFocus();
    }

    color: Theme.panel
    implicitHeight: column.implicitHeight + 16

    FontMetrics {
        id: metrics

        font: field.font
    }

    Connections {
        target: composer.room

        function onInputChanged() {
            if (field.text !== composer.room.input)
                field.text = composer.room.input;
        }
    }

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        RowLayout {
            objectName: "replyBar"
            visible: composer.room.hasReplyTo
            Layout.fillWidth: true
            spacing: 6

            Text {
                text: "↩"
                textFormat: Text.PlainText
                color: Theme.mutedText
                font.pixelSize: 14
            }
            Text {
                objectName: "replyLabel"
                Layout.fillWidth: true
                text: composer.room.replyLabel
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.mutedText
                font.family: Theme.fontFamily
                font.pointSize: 11 * 0.75
            }
            Text {
                objectName: "replyClose"
                text: "✕"
                textFormat: Text.PlainText
                color: Theme.mutedText
                font.pixelSize: 14

                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -4
                    onClicked: composer.room.clearReply()
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ScrollView {
                id: scroller

                Layout.fillWidth: true
                // One line when empty, growing to four, then scrolling.
                Layout.preferredHeight: Math.min(field.implicitHeight,
                                                 4 * metrics.lineSpacing + field.topPadding + field.bottomPadding)
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                TextArea {
                    id: field

                    objectName: "field"

                    placeholderText: "scrie ceva…"
                    placeholderTextColor: Theme.mutedText
                    color: Theme.primaryText
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    font.family: Theme.fontFamily
                    font.pointSize: 13.5 * 0.75
                    topPadding: 10
                    bottomPadding: 10
                    leftPadding: 12
                    rightPadding: 12
                    selectByMouse: true
                    background: Rectangle {
                        color: Theme.fieldFill
                        radius: 10
                    }

                    onTextChanged: {
                        if (length > composer.maxLength) {
                            // What went over the limit is what was just put in before the cursor.
                            const end = cursorPosition;
                            remove(Math.max(0, end - (length - composer.maxLength)), end);
                            return;
                        }
                        composer.room.input = text;
                    }
                    Keys.onPressed: event => {
                        const enter = event.key === Qt.Key_Return || event.key === Qt.Key_Enter;
                        if (enter && (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier) {
                            event.accepted = true;
                            composer.room.send();
                        }
                    }
                }
            }

            Text {
                objectName: "sendButton"
                Layout.alignment: Qt.AlignVCenter
                text: "➤"
                textFormat: Text.PlainText
                color: Theme.accent
                opacity: composer.room.sending ? 0.4 : 1
                font.pixelSize: 20

                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -8
                    enabled: !composer.room.sending
                    cursorShape: Qt.PointingHandCursor
                    onClicked: composer.room.send()
                }
            }
        }
    }
}
