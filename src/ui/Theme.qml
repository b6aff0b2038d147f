pragma Singleton
import QtQuick
import Zav.Ui

// The program's look in one place: the named colours, the font, a type scale and spacing and radius steps.
// A layout takes its sizes from the scales; a size has a name of its own only where it means something (a
// width the layout is built on, a mark drawn to a given size).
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
    // A filled button's fill while disabled.
    readonly property color disabledFill: Qt.rgba(primaryText.r, primaryText.g, primaryText.b, 0.12)
    readonly property color mentionBackdrop: Qt.tint(background, Qt.rgba(accent.r, accent.g, accent.b, 0.07))
    readonly property color selection: Qt.rgba(accent.r, accent.g, accent.b, 0.4)
    // Dims the window behind a photo shown over it.
    readonly property color scrim: Qt.rgba(0, 0, 0, 0.8)

    // Requested by name; fontconfig substitutes a close sans-serif where it is not installed. Made the
    // application font once at start, which every text and control inherits.
    readonly property string fontFamily: "Segoe UI"

    // Every size below is the one at 100 % times the user's zoom. A size in points grows with a font
    // resolution the desktop forces by itself, so sizes in pixels are also multiplied by that resolution
    // over 96 dpi: the text and the box around it grow together.
    readonly property real zoom: Zoom.factor
    readonly property real pixelScale: Zoom.pixelScale
    // Nothing moves that is not needed to understand the screen.
    readonly property bool reducedMotion: DesktopSettings.reducedMotion

    function px(size: int): int {
        return Math.round(size * pixelScale);
    }

    // The type scale, in points (font.pointSize takes fractions, pixelSize whole pixels only): each size is
    // given in pixels, and at 96 dpi a pixel is three quarters of a point.
    readonly property real pointsPerPixel: 0.75
    readonly property real textScale: pointsPerPixel * zoom
    readonly property real tagText: 8.5 * textScale // tags beside a name
    readonly property real badgeText: 10 * textScale // counts on pills
    readonly property real captionText: 10.5 * textScale // line actions, the sidebar's footnote
    readonly property real smallText: 11 * textScale // secondary lines and counts
    readonly property real footnoteText: 11.5 * textScale // system notices, the pairing footnote
    readonly property real handleText: 12 * textScale // the user's handle
    readonly property real labelText: 12.5 * textScale // author names, the error line
    readonly property real noticeText: 13 * textScale // notices and empty states
    readonly property real messageText: 13.5 * textScale // messages and what is typed
    readonly property real bodyText: 14 * textScale // body text and glyph buttons
    readonly property real titleText: 15 * textScale // titles, button labels, the tagline
    readonly property real headlineText: 18 * textScale // the sidebar's brand
    readonly property real glyphText: 20 * textScale // large glyph buttons
    readonly property real codeText: 34 * textScale // the pairing code
    readonly property real displayText: 40 * textScale // the brand on the pairing screen
    readonly property int brandLetterSpacing: px(6)
    readonly property int sidebarBrandLetterSpacing: px(2)
    readonly property int taglineLetterSpacing: px(3)
    readonly property int codeLetterSpacing: px(12)
    readonly property real looseLineHeight: 1.5
    readonly property real instructionsLineHeight: 1.6
    readonly property real messageLineHeight: 1.45

    // Spacing steps, in pixels.
    readonly property int space3xs: px(2)
    readonly property int space2xs: px(4)
    readonly property int spaceXs: px(6)
    readonly property int spaceS: px(8)
    readonly property int spaceM: px(10)
    readonly property int spaceL: px(12)
    readonly property int spaceXl: px(16)
    readonly property int space2xl: px(24)
    readonly property int space3xl: px(32)

    // Radius steps, in pixels.
    readonly property int radiusS: px(4)
    readonly property int radiusM: px(6)
    readonly property int radiusL: px(8)
    readonly property int radiusXl: px(10)

    // Sizes that mean something of their own, in pixels.
    readonly property int windowWidth: 1100
    readonly property int windowHeight: 720
    readonly property int columnWidth: px(420) // a centred column: the pairing screen, the room switcher
    readonly property int roomsErrorWidth: px(480)
    readonly property int codeFieldHeight: px(72)
    readonly property int errorLineHeight: px(22) // kept while empty, so the controls below never move
    readonly property int buttonHeight: px(48)
    readonly property int sidebarWidth: px(260)
    readonly property int sidebarNarrowest: 260 // what a zoomed sidebar gives way to in a small window
    readonly property int sidebarInset: px(20) // the sidebar's texts and entries from its left edge
    readonly property int roomInset: spaceXl // the room's lines, header and empty state from its edges
    readonly property int entryHeight: px(40)
    readonly property int switcherRowHeight: px(36)
    readonly property int iconSize: px(17)
    readonly property int lockSize: px(13)
    readonly property int badgeHeight: px(18)
    readonly property int roomHeaderHeight: px(56)
    readonly property int liveDotSize: px(7)
    readonly property int topIndicatorHeight: px(23)
    readonly property int newMessagesHeight: px(28) // the "Mesaje noi" line above a row
    readonly property int lineGap: px(3) // above a line that continues its author's group
    readonly property int stickerWidth: px(110)
    readonly property int photoWidth: px(260)
    readonly property int jumpButtonSize: px(40)
    readonly property int dividerWidth: px(1)
    readonly property real focusedBorderWidth: 1.6 * pixelScale
    readonly property int focusRingWidth: px(2)
    readonly property int replyBarWidth: px(2)
    readonly property real mentionBarWidth: 2.5 * pixelScale
    readonly property real systemNoticeShare: 0.7 // of the line's width, for a system notice's text

    readonly property real spinnerSize: 15 * pixelScale
    readonly property real spinnerStroke: 1.6 * pixelScale
    readonly property real screenSpinnerSize: 36 * pixelScale
    readonly property real screenSpinnerStroke: 3.5 * pixelScale
    readonly property real buttonSpinnerSize: 18 * pixelScale
    readonly property real buttonSpinnerStroke: 2 * pixelScale

    readonly property real placeholderOpacity: 0.35
    readonly property real footnoteOpacity: 0.8
    readonly property real busyOpacity: 0.4
    readonly property real tagFillOpacity: 0.15
    // A filled button's state layer: its label colour over the fill.
    readonly property real hoverLayerOpacity: 0.08
    readonly property real pressedLayerOpacity: 0.12
}
