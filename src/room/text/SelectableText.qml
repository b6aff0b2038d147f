pragma ComponentBehavior: Bound

import QtQuick
import Zav.Ui
import Zav.Room.Text

// Message text the user can select and copy, with the copy menu Qt 6.4 does not give text by itself.
// It is drawn as plain Text, which is far cheaper to build than a TextEdit; the TextEdit is laid over it
// once the pointer comes near, so a drag selects as usual, and stays while a selection or the menu needs it.
Item {
    id: box

    property string text
    // The text as rich markup, with web addresses made links and emoji in the colour font; "" when it has
    // neither, and then it is drawn as plain text. A user that knows already (the timeline's model scans
    // each record once) sets it instead.
    property string markup: Links.richMarkup(text, Theme.accent)
    readonly property int textFormat: markup === "" ? Text.PlainText : Text.RichText
    // Without the isolates that keep each link's direction: they are not part of the text as sent.
    readonly property string selectedText: editor.item ? (editor.item as TextEdit).selectedText.replace(/[\u2066\u2069]/g, "").replace(/\u2028/g, "\n") : ""
    property bool menuOpen: false
    // The text with the occurrences of a search marked, as escaped rich markup; drawn instead of the text
    // while it is set.
    property string foundMarkup: ""

    implicitHeight: foundMarkup !== "" ? found.implicitHeight : markup === "" ? plain.implicitHeight : marked.implicitHeight

    // Each form keeps one format for its whole life: when a reused row gets another record, its text and
    // markup change one after the other, and an item that switched format could meanwhile read the last
    // record's raw text as markup. The marked one only ever holds escaped markup.
    Text {
        id: marked

        objectName: "markedText"
        width: parent.width
        visible: !editor.item && box.markup !== "" && box.foundMarkup === ""
        // Text in Qt 6.4 spaces rich text's lines by the markup alone (its own lineHeight, set there, only
        // undoes the markup's): the markup carries the spacing.
        text: box.markup === "" ? "" : "<div style=\"line-height:" + Math.round(Theme.messageLineHeight * 100) + "%\">"
                                       + box.markup + "</div>"
        textFormat: Text.RichText
        onLinkActivated: link => Links.open(link)
        wrapMode: Text.Wrap
        color: Theme.primaryText
        font.pointSize: Theme.messageText
    }

    Text {
        id: plain

        width: parent.width
        visible: !editor.item && box.markup === "" && box.foundMarkup === ""
        text: box.markup === "" ? box.text : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        lineHeight: Theme.messageLineHeight
        lineHeightMode: Text.ProportionalHeight
        color: Theme.primaryText
        font.pointSize: Theme.messageText
    }

    // Built only while a search marks this text.
    Loader {
        id: found

        width: parent.width
        active: box.foundMarkup !== ""
        visible: active && !editor.item
        source: "FoundText.qml"
        onLoaded: (item as FoundText).markup = Qt.binding(() => box.foundMarkup)
    }

    HoverHandler {
        id: hover
    }

    Loader {
        id: editor

        width: parent.width
        active: hover.hovered || box.menuOpen || box.selectedText.length > 0
        source: "SelectionEdit.qml"
        onLoaded: (item as SelectionEdit).source = Qt.binding(() => box.text)
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        cursorShape: Qt.IBeamCursor
        onClicked: mouse => {
            box.menuOpen = true;
            menuLoader.active = true;
            const menu = menuLoader.item as TextMenu;
            menu.target = editor.item as SelectionEdit;
            menu.link = menu.target ? menu.target.linkAt(mouse.x, mouse.y) : "";
            menu.popup();
        }
    }

    // Built on first use: most lines never open it. Loaded by file, since a bound inline component
    // cannot be instantiated by a Loader in 6.4.
    Loader {
        id: menuLoader

        active: false
        source: "TextMenu.qml"
        onLoaded: (item as TextMenu).closed.connect(() => box.menuOpen = false)
    }
}
