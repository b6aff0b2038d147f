import QtQuick
import Zav.Ui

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
        text: preview.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.mutedText
        font.pointSize: Theme.smallTextSize
    }
}
