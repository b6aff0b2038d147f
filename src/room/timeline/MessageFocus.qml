import QtQuick
import Zav.Ui

// The ring around the timeline's focused message, drawn while the timeline holds the keyboard focus.
FocusRing {
    objectName: "messageFocus"
    anchors.margins: 0
    visible: true
}
