import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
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
            loginState._connect(codeField.text);
    }

    LoginScreenState {
        id: loginState

        onSessionChanged: notice => screen.sessionChanged(notice)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    ColumnLayout {
        id: column

        anchors.centerIn: parent
        width: Math.min(420, screen.width - 32)
        spacing: 0

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "Z.A.V."
            color: Theme.accent
            font.family: Theme.fontFamily
            font.pixelSize: 40
            font.bold: true
            font.letterSpacing: 6
        }

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "rezi Duri"
            color: Theme.mutedText
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.letterSpacing: 3
        }

        Text {
            Layout.fillWidth: true
            Layout.topMargin: 32
            horizontalAlignment: Text.AlignHCenter
            text: "Deschide aplicația pe telefon:\nSetări → Conectează-te pe PC"
            color: Theme.primaryText
            font.family: Theme.fontFamily
            font.pixelSize: 14
            lineHeight: 1.6
        }

        TextField {
            id: codeField

            objectName: "codeField"
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.preferredHeight: 72
            focus: true
            enabled: !loginState.busy
            horizontalAlignment: TextInput.AlignHCenter
            verticalAlignment: TextInput.AlignVCenter
            inputMethodHints: Qt.ImhDigitsOnly
            color: Theme.accent
            font.family: Theme.fontFamily
            font.pixelSize: 34
            font.bold: true
            font.letterSpacing: 12
            placeholderText: ""
            background: Rectangle {
                color: Theme.fieldFill
                radius: 8
                border.width: codeField.activeFocus ? 1.6 : 1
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

            Text {
                anchors.fill: parent
                visible: codeField.text.length === 0
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: "000000"
                color: Theme.mutedText
                opacity: 0.35
                font: codeField.font
            }

            Component.onCompleted: Qt.callLater(codeField.forceActiveFocus)
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 22

            Text {
                objectName: "errorLine"
                anchors.fill: parent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: loginState.error
                color: Theme.redAccent
                font.family: Theme.fontFamily
                font.pointSize: 12.5 * 0.75 // pixels at 96 dpi: pixelSize takes whole pixels only
            }
        }

        Button {
            id: connectButton

            objectName: "connectButton"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            enabled: !loginState.busy
            highlighted: true
            Material.background: Theme.accent
            onClicked: screen.connect()

            contentItem: Item {
                implicitHeight: 24

                Text {
                    anchors.centerIn: parent
                    visible: !loginState.busy
                    text: "Conectează-te"
                    color: Theme.background
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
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
            Layout.topMargin: 28
            horizontalAlignment: Text.AlignHCenter
            text: "Aici poți doar să vorbești în camere.\nZav, stickerele și donațiile rămân în aplicația de telefon."
            color: Theme.mutedText
            opacity: 0.8
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pointSize: 11.5 * 0.75 // pixels at 96 dpi: pixelSize takes whole pixels only
            lineHeight: 1.5
        }
    }
}
