import QtQuick

// The keyboard focus ring: drawn around its parent while that has the active focus.
Rectangle {
    anchors.fill: parent
    anchors.margins: -Theme.space2xs
    radius: Theme.radiusS
    color: "transparent"
    border.width: Theme.focusRingWidth
    border.color: Theme.accent
    visible: parent !== null && parent.activeFocus
}
