import QtQuick
import Zav.Ui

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
        text: preview.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.mutedText
        font.family: Theme.fontFamily
        font.pointSize: 11 * 0.75
    }
}
