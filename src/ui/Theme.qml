pragma Singleton
import QtQuick

// The named colours, font, sizes, spacings and radii of the whole program.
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

    // Requested by name; fontconfig substitutes a close sans-serif where it is not installed. Set once
    // as the window's font, which every text inherits.
    readonly property string fontFamily: "Segoe UI"

    // Sizes in points for the fractional pixel sizes: pixelSize takes whole pixels only, and at 96 dpi
    // a pixel is three quarters of a point.
    readonly property real pointsPerPixel: 0.75

    // The window, the pairing screen and the rooms screen.
    // Text sizes, in pixels unless the name says points.
    readonly property int brandSize: 40 // "Z.A.V." on the pairing screen
    readonly property int brandLetterSpacing: 6
    readonly property int sidebarBrandSize: 18
    readonly property int sidebarBrandLetterSpacing: 2
    readonly property int taglineSize: 15
    readonly property int taglineLetterSpacing: 3
    readonly property int buttonTextSize: 15
    readonly property int bodySize: 14
    readonly property int noticeSize: 13
    readonly property int handleSize: 12
    readonly property int countSize: 11
    readonly property int badgeSize: 10
    readonly property int codeSize: 34
    readonly property int codeLetterSpacing: 12
    readonly property real errorLinePoints: 12.5 * pointsPerPixel
    readonly property real footnotePoints: 11.5 * pointsPerPixel
    readonly property real sidebarFootnotePoints: 10.5 * pointsPerPixel
    readonly property real looseLineHeight: 1.5
    readonly property real instructionsLineHeight: 1.6

    // Spacings and extents, in pixels.
    readonly property int windowWidth: 1100
    readonly property int windowHeight: 720
    readonly property int screenMargin: 16 // the least space between a centred column and the window edge
    readonly property int loginColumnWidth: 420
    readonly property int roomsErrorWidth: 480
    readonly property int codeFieldHeight: 72
    readonly property int errorLineHeight: 22
    readonly property int buttonHeight: 48
    readonly property int buttonContentHeight: 24
    readonly property int sectionGap: 32 // above the pairing instructions
    readonly property int fieldGap: 24 // above the code field
    readonly property int noticeBottomMargin: 24
    readonly property int footnoteGap: 28
    readonly property int stackSpacing: 12 // between a text and its button
    readonly property int sidebarWidth: 260
    readonly property int sidebarInset: 20 // the sidebar's texts and entries from its left edge
    readonly property int sidebarEndInset: 8 // the sign-out button from the sidebar's right edge
    readonly property int sidebarFootMargin: 16
    readonly property int handleGap: 4 // below the handle
    readonly property int entryEndInset: 16
    readonly property int entryVerticalPadding: 10
    readonly property int entryHeight: 40
    readonly property int entrySpacing: 8
    readonly property int iconSize: 17
    readonly property int lockSize: 13
    readonly property int badgeHeight: 18
    readonly property int badgePadding: 6
    readonly property int noticeHorizontalPadding: 24
    readonly property int noticeVerticalPadding: 14
    readonly property int dividerWidth: 1
    readonly property real focusedBorderWidth: 1.6
    readonly property int hitMargin: 4 // how far beside a text button a click still presses it
    readonly property real placeholderOpacity: 0.35
    readonly property real footnoteOpacity: 0.8
    // A filled button's state layer (its label colour over the fill), and its fill while disabled.
    readonly property real hoverLayerOpacity: 0.08
    readonly property real pressedLayerOpacity: 0.12
    readonly property color disabledFill: Qt.rgba(primaryText.r, primaryText.g, primaryText.b, 0.12)

    // Radii, in pixels.
    readonly property int fieldRadius: 8
    readonly property int noticeRadius: 6
    readonly property int badgeRadius: badgeHeight / 2

    // The room screen and the spinners (fractional sizes in points, as above).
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
    readonly property int composerFieldRadius: 10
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
