pragma Singleton
import QtQuick

// The named colours and the font of the whole program.
QtObject {
    readonly property color accent: "#C084FC"
    readonly property color background: "#0D0D14"
    readonly property color panel: "#111113"
    readonly property color fieldFill: "#1A1A24"
    readonly property color divider: "#2A2A3A"
    readonly property color mutedText: "#8A8A9E"
    readonly property color primaryText: "#E8E8F0"
    readonly property color otherAuthor: "#9AA0FF"
    readonly property color redAccent: "#FF5252"
    readonly property color orangeAccent: "#FFAB40"
    readonly property color greenAccent: "#69F0AE"
    readonly property color white: "#FFFFFF"

    // Requested by name; fontconfig substitutes a close sans-serif where it is not installed.
    readonly property string fontFamily: "Segoe UI"
}
