import QtQuick
import Zav.Ui

// A message text with the occurrences of a search marked. Only ever escaped markup (see SelectableText).
Text {
    property string markup

    objectName: "foundText"
    text: markup === "" ? "" : "<div style=\"line-height:" + Math.round(Theme.messageLineHeight * 100) + "%\">" + markup + "</div>"
    textFormat: Text.RichText
    wrapMode: Text.Wrap
    color: Theme.primaryText
    font.pointSize: Theme.messageText
}
