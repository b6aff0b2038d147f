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

    // The room screen and the spinners. Sizes are pixels at 96 dpi written in points (pixelSize takes
    // whole pixels only), so the factor lives here once.
    readonly property real pointsPerPixel: 0.75
    readonly property real roomTitleSize: 15 * pointsPerPixel
    readonly property real messageTextSize: 13.5 * pointsPerPixel
    readonly property real emptyRoomTextSize: 13 * pointsPerPixel
    readonly property real authorNameSize: 12.5 * pointsPerPixel
    readonly property real systemNoticeSize: 11.5 * pointsPerPixel
    readonly property real smallTextSize: 11 * pointsPerPixel
    readonly property real lineActionSize: 10.5 * pointsPerPixel
    readonly property real tagTextSize: 8.5 * pointsPerPixel
    readonly property int glyphButtonSize: 14
    readonly property int sendGlyphSize: 20

    readonly property int roomInset: 16
    readonly property int roomHeaderHeight: 56
    readonly property int roomHeaderSpacing: 8
    readonly property int liveDotSize: 7
    readonly property int lineGroupGap: 12
    readonly property int lineGap: 3
    readonly property int linePadding: 2
    readonly property int lineActionSpacing: 10
    readonly property int systemNoticeGap: 6
    readonly property int systemNoticeRule: 10
    readonly property real systemNoticeShare: 0.7
    readonly property int topIndicatorHeight: 23
    readonly property int noMoreHistoryHeight: 4
    readonly property int replyBarWidth: 2
    readonly property int replyIndent: 8
    readonly property real mentionBarWidth: 2.5
    readonly property int tagSpacing: 6
    readonly property int tagRadius: 4
    readonly property real tagFillOpacity: 0.15
    readonly property int stickerWidth: 110
    readonly property int photoWidth: 260
    readonly property int photoRadius: 8
    readonly property int composerMargin: 8
    readonly property int composerSpacing: 6
    readonly property int fieldPaddingV: 10
    readonly property int fieldPaddingH: 12
    readonly property int fieldRadius: 10
    readonly property real messageLineHeight: 1.45
    readonly property real busyOpacity: 0.4
    readonly property color mentionBackdrop: Qt.tint(background, Qt.rgba(accent.r, accent.g, accent.b, 0.07))
    readonly property color selection: Qt.rgba(accent.r, accent.g, accent.b, 0.4)

    readonly property real spinnerSize: 15
    readonly property real spinnerStroke: 1.6
    readonly property real screenSpinnerSize: 36
    readonly property real screenSpinnerStroke: 3.5
    readonly property real buttonSpinnerSize: 18
    readonly property real buttonSpinnerStroke: 2
}
