import QtQuick
import Zav.Ui
import Zav.Room

// One line quoting the message replied to, behind a divider bar.
Item {
    id: preview

    property string text

    implicitHeight: replyText.implicitHeight + 4

    Rectangle {
        width: 2
        height: parent.height
        color: Theme.divider
    }
    Text {
        id: replyText

        objectName: "replyPreview"
        x: 8
        y: 2
        width: parent.width - 8
        readonly property string markup: Links.markup(preview.text)

        text: markup !== "" ? markup : preview.text
        textFormat: markup !== "" ? Text.StyledText : Text.PlainText
        linkColor: Theme.accent
        onLinkActivated: link => Qt.openUrlExternally(link)
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.mutedText
        font.family: Theme.fontFamily
        font.pointSize: 11 * 0.75
    }
}
