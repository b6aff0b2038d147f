import QtQuick
import Zav.Ui

// The backdrop of a message that mentions the user, with the accent bar on its left edge.
Rectangle {
    id: highlight

    property color backdrop

    objectName: "mentionHighlight"
    color: backdrop

    Rectangle {
        width: Theme.mentionBarWidth
        height: parent.height
        color: Theme.accent
    }
}
