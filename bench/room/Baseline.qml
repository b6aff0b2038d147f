import QtQuick

// The least a timeline can be: one plain Text per record.
ListView {
    id: list

    width: 420
    height: 640
    cacheBuffer: 400
    delegate: Text {
        required property string display

        width: ListView.view.width
        text: display
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: "white"
        font.pointSize: 10
        bottomPadding: 8
    }
}
