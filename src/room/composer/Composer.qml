import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zav.Ui
import Zav.Room.Composer
import Zav.Room.State
import Zav.Room.Text

// The bottom strip: the reply bar when a target is chosen, the message field and the send button.
Rectangle {
    id: composer

    required property RoomScreenState room
    readonly property ComposerState state: room.composer
    // Shift+Tab from the field goes into the timeline while it is shown.
    property Item timeline: null

    // Page Up (-1) / Page Down (1) pressed in the field: the timeline scrolls while the focus stays here.
    signal pageRequested(int direction)
    // Ctrl+K reached the field (which takes it before any shortcut).
    signal switcherRequested()
    // Alt+Up (-1) / Alt+Down (1): the previous / next room, which the field would otherwise take.
    signal roomStepRequested(int step)
    // Ctrl+Up (-1) / Ctrl+Down (1): the reply target one message older / newer.
    signal replyStepRequested(int step)
    // Shift+Tab in the field, the timeline shown: the focus goes to its newest message.
    signal timelineRequested()

    function focusField() {
        if (field)
            field.forceActiveFocus();
    }

    function openEmojiPicker() {
        pickerLoader.active = true;
        (pickerLoader.item as EmojiPicker).open();
    }

    // An emoji from the picker goes in at the caret, over what is selected.
    function insertEmoji(emoji: string) {
        if (field.selectedText !== "")
            field.remove(field.selectionStart, field.selectionEnd);
        field.insert(field.cursorPosition, emoji);
        field.forceActiveFocus();
    }

    color: Theme.panel
    implicitHeight: column.implicitHeight + 2 * Theme.spaceS

    FontMetrics {
        id: metrics

        font: field.font
    }

    Shortcut {
        sequences: KeyMap.sequences("emoji.picker")
        onActivated: composer.openEmojiPicker()
    }

    // Built on first use; opens above the composer, at its right where the button is.
    Loader {
        id: pickerLoader

        active: false
        sourceComponent: EmojiPicker {}
        onLoaded: {
            const picker = item as EmojiPicker;
            picker.x = Qt.binding(() => composer.width - picker.width - Theme.spaceS);
            picker.y = Qt.binding(() => -picker.height - Theme.space2xs);
            picker.chosen.connect(composer.insertEmoji);
            // As it starts to close: the closing transition may outlast a new opening.
            picker.aboutToHide.connect(composer.focusField);
        }
    }

    CompletionList {
        completion: completion
        field: field
    }

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: Theme.spaceS
        spacing: Theme.spaceXs

        RowLayout {
            objectName: "replyBar"
            Accessible.role: Accessible.Grouping
            Accessible.name: composer.state.replyLabel
            visible: composer.state.hasReplyTo
            Layout.fillWidth: true
            spacing: Theme.spaceXs

            Text {
                text: "↩"
                textFormat: Text.PlainText
                color: Theme.mutedText
                font.pointSize: Theme.bodyText
            }
            Text {
                objectName: "replyLabel"
                Layout.fillWidth: true
                text: composer.state.replyLabel
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.mutedText
                font.pointSize: Theme.smallText
            }
            TextButton {
                objectName: "replyClose"
                Accessible.name: "Renunță la răspuns"
                text: "✕"
                color: Theme.mutedText
                font.pointSize: Theme.bodyText
                onClicked: composer.state.clearReply()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceS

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
                    Accessible.name: "Mesaj"
                    // Focused while a reply is chosen, the reader says whom it answers.
                    Accessible.description: composer.state.replyLabel
                    // Tab leaves the field rather than typing a tab character.
                    Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onBacktabPressed: {
                        if (composer.timeline?.visible)
                            composer.timelineRequested();
                        else
                            nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason);
                    }

                    placeholderText: "scrie ceva…"
                    placeholderTextColor: Theme.mutedText
                    color: Theme.primaryText
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    font.pointSize: Theme.messageText
                    topPadding: Theme.spaceM
                    bottomPadding: Theme.spaceM
                    leftPadding: Theme.spaceL
                    rightPadding: Theme.spaceL
                    selectByMouse: true
                    // The editor's own cursor, not the style's delegate: the editor keeps its blink timer and
                    // redraws on it even when a delegate draws the cursor, so the delegate's blink, running on
                    // a timer of its own, doubled the frames of a focused, otherwise idle field.
                    cursorDelegate: null
                    background: Rectangle {
                        color: Theme.fieldFill
                        radius: Theme.radiusXl
                    }

                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        cursorShape: Qt.IBeamCursor
                        onClicked: mouse => {
                            editMenuLoader.active = true;
                            const menu = editMenuLoader.item as EditMenu;
                            menu.target = field;
                            // A right-click on a marked word offers its corrections above the usual items.
                            const mark = spelling.markAt(field.positionAt(mouse.x, mouse.y));
                            menu.spelling = mark.word === undefined ? null : spelling;
                            menu.languages = spelling;
                            menu.mark = mark;
                            if (mark.word !== undefined)
                                spelling.suggest(mark.word);
                            menu.popup();
                        }
                    }

                    EmojiFont {
                        document: field.textDocument
                    }

                    ComposerCompletion {
                        id: completion

                        objectName: "completion"
                        field: field
                        members: composer.room.model
                    }

                    ComposerSpelling {
                        id: spelling

                        objectName: "spelling"
                        document: field.textDocument
                        cursorPosition: field.cursorPosition
                        members: composer.room.model
                    }

                    SpellingMarks {
                        spelling: spelling
                        field: field
                    }

                    // The usual Cut / Copy / Paste / Select All, which Qt 6.4's TextArea lacks; built on first use.
                    Loader {
                        id: editMenuLoader

                        active: false
                        sourceComponent: EditMenu {}
                    }

                    // The text goes to the room and the keys are taken in C++: a keystroke runs no script.
                    ComposerKeys {
                        id: keys

                        field: field
                        composer: composer.state
                        onPageRequested: direction => composer.pageRequested(direction)
                        onSwitcherRequested: composer.switcherRequested()
                        onRoomStepRequested: step => composer.roomStepRequested(step)
                        onReplyStepRequested: step => composer.replyStepRequested(step)
                    }

                    Component.onCompleted: keys.restoreDraft()
                }
            }

            TextButton {
                id: emojiButton

                objectName: "emojiButton"
                Accessible.name: "Emoji"
                Layout.alignment: Qt.AlignVCenter
                text: "☺"
                color: Theme.mutedText
                font.pointSize: Theme.glyphText
                ToolTip.visible: hovered.hovered
                ToolTip.text: "Emoji"
                ToolTip.delay: 500
                onClicked: composer.openEmojiPicker()

                HoverHandler {
                    id: hovered
                }
            }

            TextButton {
                objectName: "sendButton"
                Accessible.name: "Trimite"
                Layout.alignment: Qt.AlignVCenter
                text: "➤"
                color: Theme.accent
                opacity: composer.state.sending ? Theme.busyOpacity : 1
                font.pointSize: Theme.glyphText
                pressable: !composer.state.sending
                onClicked: composer.state.send()
            }
        }
    }
}
