import QtQuick
import Zav.Ui

// The backdrop of the message the composer is answering.
Rectangle {
    objectName: "replyMark"
    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
}
