import QtQuick

// The keyboard focus ring: drawn around its parent while that has the active focus.
Rectangle {
    anchors.fill: parent
    anchors.margins: -3
    radius: 4
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    visible: parent !== null && parent.activeFocus
}
