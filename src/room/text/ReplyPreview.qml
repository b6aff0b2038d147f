import QtQuick
import QtQuick.Controls
import Zav.Ui
import Zav.Room.Text

// One line quoting the message replied to, behind a divider bar.
Item {
    id: preview

    property string text

    implicitHeight: replyText.implicitHeight + 2 * Theme.space3xs

    Rectangle {
        width: Theme.replyBarWidth
        height: parent.height
        color: Theme.divider
    }
    Text {
        id: replyText

        objectName: "replyPreview"
        x: Theme.spaceS
        y: Theme.space3xs
        width: parent.width - Theme.spaceS
        // Always escaped rich markup, in one format for good (see SelectableText): rich, because only it
        // can put emoji into the colour font. It cannot elide, so the markup comes cut to the width.
        text: LineRules.oneLineMarkup(preview.text, font, width, Theme.accent)
        textFormat: Text.RichText
        onLinkActivated: link => Links.open(link)
        wrapMode: Text.NoWrap
        maximumLineCount: 1
        clip: true
        color: Theme.mutedText
        font.pointSize: Theme.smallText

        // A link cut to the width shows only part of its address: as in the message body, the pointer
        // says it is one and the whole target shows before a click (in the one shared tool tip).
        ToolTip.visible: hoveredLink !== ""
        ToolTip.text: hoveredLink

        HoverHandler {
            cursorShape: replyText.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }
}
