pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zav.Ui
import Zav.Room.Find
import Zav.Room.State

// Find in the room: a field above the composer, the place of the current match among those found, and
// steps to older and newer matches. The timeline shows the current match; closing gives the typing back
// to the composer.
Rectangle {
    id: bar

    required property RoomScreenState room
    readonly property alias finder: finder

    signal closed()

    function open() {
        visible = true;
        field.forceActiveFocus();
        field.selectAll();
    }

    function close() {
        if (!visible)
            return;
        visible = false;
        closed();
    }

    function step(older: bool) {
        if (older)
            finder.older();
        else
            finder.newer();
    }

    visible: false
    color: Theme.panel
    implicitHeight: row.implicitHeight + 2 * Theme.spaceS

    RoomFind {
        id: finder

        room: bar.room
        query: bar.visible ? field.text : ""
    }

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: Theme.divider
    }

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.margins: Theme.spaceS
        spacing: Theme.spaceXs

        TextField {
            id: field

            objectName: "findField"
            Accessible.name: "Caută în cameră"
            Accessible.description: finder.status
            Layout.fillWidth: true
            placeholderText: "Caută în cameră…"
            placeholderTextColor: Theme.mutedText
            color: Theme.primaryText
            font.pointSize: Theme.messageText
            // Centred in its field as the composer's text is; the style's paddings leave room for an
            // underline this field does not draw. A long query scrolls inside the field.
            verticalAlignment: TextInput.AlignVCenter
            topPadding: Theme.spaceM
            bottomPadding: Theme.spaceM
            leftPadding: Theme.spaceL
            rightPadding: Theme.spaceL
            clip: true
            selectByMouse: true
            background: Rectangle {
                color: Theme.fieldFill
                radius: Theme.radiusXl
            }
            // F3 and Shift+F3 are the room's shortcuts, which work here too.
            Keys.onPressed: event => {
                if (KeyMap.matches("find.field.older", event.key, event.modifiers)) {
                    event.accepted = true;
                    bar.step(true);
                } else if (KeyMap.matches("find.field.newer", event.key, event.modifiers)) {
                    event.accepted = true;
                    bar.step(false);
                } else if (KeyMap.matches("find.close", event.key, event.modifiers)) {
                    event.accepted = true;
                    bar.close();
                }
            }
        }
        Text {
            objectName: "findStatus"
            Layout.alignment: Qt.AlignVCenter
            text: finder.status
            textFormat: Text.PlainText
            color: Theme.mutedText
            font.pointSize: Theme.smallText
        }
        Repeater {
            model: [
                { name: "findNewer", glyph: "▲", label: "Mai nou", older: false },
                { name: "findOlder", glyph: "▼", label: "Mai vechi", older: true }
            ]

            TextButton {
                required property var modelData

                objectName: modelData.name
                Accessible.name: modelData.label
                Layout.alignment: Qt.AlignVCenter
                text: modelData.glyph
                color: Theme.mutedText
                font.pointSize: Theme.bodyText
                onClicked: bar.step(modelData.older)
            }
        }
        TextButton {
            objectName: "findClose"
            Accessible.name: "Închide căutarea"
            Layout.alignment: Qt.AlignVCenter
            text: "✕"
            color: Theme.mutedText
            font.pointSize: Theme.bodyText
            onClicked: bar.close()
        }
    }
}
