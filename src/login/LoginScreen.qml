import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zav.Login
import Zav.Ui

// Pairing with the six-digit code that the phone app shows.
Item {
    id: screen

    property alias screenState: loginState

    signal sessionChanged(string notice)

    function connect() {
        if (!loginState.busy)
            loginState.submit(codeField.text);
    }

    LoginScreenState {
        id: loginState

        onSessionChanged: notice => screen.sessionChanged(notice)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // Centred while it fits; a large text size in a small window scrolls it instead of cutting it off.
    Flickable {
        id: scroller

        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 2 * Theme.spaceXl)
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column

            x: (scroller.width - width) / 2
            y: (scroller.contentHeight - implicitHeight) / 2
            width: Math.min(Theme.columnWidth, screen.width - 2 * Theme.spaceXl)
            spacing: 0

            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Z.A.V."
                color: Theme.accent
                font.pointSize: Theme.displayText
                font.bold: true
                font.letterSpacing: Theme.brandLetterSpacing
            }

            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "rezi Duri"
                color: Theme.mutedText
                font.pointSize: Theme.titleText
                font.letterSpacing: Theme.taglineLetterSpacing
            }

            Text {
                Layout.fillWidth: true
                Layout.topMargin: Theme.space3xl
                horizontalAlignment: Text.AlignHCenter
                text: "Deschide aplicația pe telefon:\nSetări → Conectează-te pe PC"
                color: Theme.primaryText
                font.pointSize: Theme.bodyText
                lineHeight: Theme.instructionsLineHeight
            }

            TextField {
                id: codeField

                objectName: "codeField"
                Layout.fillWidth: true
                Layout.topMargin: Theme.space2xl
                Layout.preferredHeight: Theme.codeFieldHeight
                focus: true
                enabled: !loginState.busy
                horizontalAlignment: TextInput.AlignHCenter
                verticalAlignment: TextInput.AlignVCenter
                inputMethodHints: Qt.ImhDigitsOnly
                color: Theme.accent
                font.pointSize: Theme.codeText
                font.bold: true
                font.letterSpacing: Theme.codeLetterSpacing
                placeholderText: ""
                background: Rectangle {
                    color: Theme.fieldFill
                    radius: Theme.radiusL
                    border.width: codeField.activeFocus ? Theme.focusedBorderWidth : Theme.dividerWidth
                    border.color: codeField.activeFocus ? Theme.accent : Theme.divider
                }
                // Every edit, typed or pasted: digits only, then six of them at most.
                onTextChanged: {
                    const kept = loginState.filterCode(text);
                    if (kept === text)
                        return;
                    const before = loginState.filterCode(text.substring(0, cursorPosition)).length;
                    text = kept;
                    cursorPosition = Math.min(before, kept.length);
                }
                onAccepted: screen.connect()
                // A full field takes no typed digit, wherever the cursor is; typing over a selection still
                // replaces it. A paste goes through onTextChanged and keeps the first six digits.
                Keys.onPressed: event => {
                    const full = codeField.text.length >= 6 && codeField.selectedText.length === 0;
                    if (full && event.text.length === 1 && event.text >= "0" && event.text <= "9")
                        event.accepted = true;
                }

                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: {
                        if (!editMenuLoader.item)
                            editMenuLoader.setSource("qrc:/Zav/Ui/EditMenu.qml",
                                                     { "objectName": "codeMenu", "target": codeField });
                        (editMenuLoader.item as Menu).popup();
                    }
                }

                // Built on first use, and loaded by address so that the menu's types compile only then.
                Loader {
                    id: editMenuLoader
                }

                Text {
                    anchors.fill: parent
                    visible: codeField.text.length === 0
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: "000000"
                    color: Theme.mutedText
                    opacity: Theme.placeholderOpacity
                    font: codeField.font
                }

                Component.onCompleted: Qt.callLater(codeField.forceActiveFocus)
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: Theme.errorLineHeight

                Text {
                    objectName: "errorLine"
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                    anchors.fill: parent
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: loginState.error
                    color: Theme.redAccent
                    font.pointSize: Theme.labelText
                }
            }

            Button {
                id: connectButton

                objectName: "connectButton"
                Layout.fillWidth: true
                Layout.preferredHeight: Theme.buttonHeight
                enabled: !loginState.busy
                onClicked: screen.connect()

                // A Material 3 filled button: flat and fully rounded, with a state layer for hover, focus and
                // press, all plain rectangles (the style's own button draws its shadow through offscreen layers).
                background: Rectangle {
                    implicitHeight: Theme.buttonHeight
                    radius: height / 2
                    color: connectButton.enabled ? Theme.accent : Theme.disabledFill

                    Rectangle {
                        objectName: "stateLayer"
                        anchors.fill: parent
                        radius: parent.radius
                        color: Theme.background
                        opacity: !connectButton.enabled ? 0
                                 : connectButton.down || connectButton.visualFocus ? Theme.pressedLayerOpacity
                                 : connectButton.hovered ? Theme.hoverLayerOpacity : 0
                    }
                }

                contentItem: Item {
                    implicitHeight: Theme.space2xl

                    Text {
                        anchors.centerIn: parent
                        visible: !loginState.busy
                        text: "Conectează-te"
                        color: Theme.background
                        font.pointSize: Theme.titleText
                        font.weight: Font.DemiBold
                    }

                    Spinner {
                        objectName: "connectSpinner"
                        anchors.centerIn: parent
                        visible: loginState.busy
                        running: loginState.busy
                        size: Theme.buttonSpinnerSize
                        stroke: Theme.buttonSpinnerStroke
                        color: Theme.white
                    }
                }
            }

            Text {
                Layout.fillWidth: true
                Layout.topMargin: Theme.space2xl
                horizontalAlignment: Text.AlignHCenter
                text: "Aici poți doar să vorbești în camere.\nZav, stickerele și donațiile rămân în aplicația de telefon."
                color: Theme.mutedText
                opacity: Theme.footnoteOpacity
                wrapMode: Text.Wrap
                font.pointSize: Theme.footnoteText
                lineHeight: Theme.looseLineHeight
            }
        }
    }
}
