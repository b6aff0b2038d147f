import QtQuick
import Zav.Ui
import Zav.Room

// One line quoting the message replied to, behind a divider bar.
Item {
    id: preview

    property string text

    implicitHeight: replyText.implicitHeight + 2 * Theme.linePadding

    Rectangle {
        width: Theme.replyBarWidth
        height: parent.height
        color: Theme.divider
    }
    Text {
        id: replyText

        objectName: "replyPreview"
        x: Theme.replyIndent
        y: Theme.linePadding
        width: parent.width - Theme.replyIndent
        // Always escaped markup, in one format for good (see SelectableText).
        text: Links.styledText(preview.text)
        textFormat: Text.StyledText
        linkColor: Theme.accent
        onLinkActivated: link => Links.open(link)
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.mutedText
        font.pointSize: Theme.smallTextSize
    }
}
