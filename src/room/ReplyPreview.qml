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
        readonly property string markup: Links.markup(preview.text)

        text: markup !== "" ? markup : preview.text
        textFormat: markup !== "" ? Text.StyledText : Text.PlainText
        linkColor: Theme.accent
        onLinkActivated: link => Qt.openUrlExternally(link)
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.mutedText
        font.pointSize: Theme.smallTextSize
    }
}
