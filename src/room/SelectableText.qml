pragma ComponentBehavior: Bound

import QtQuick
import Zav.Ui
import Zav.Room

// Message text the user can select and copy, with the copy menu Qt 6.4 does not give text by itself.
// It is drawn as plain Text, which is far cheaper to build than a TextEdit; the TextEdit is laid over it
// once the pointer comes near, so a drag selects as usual, and stays while a selection or the menu needs it.
Item {
    id: box

    property string text
    // Web addresses become links and emoji take the colour font; everything else stays the plain text. Only
    // a text with emoji pays for rich text, the one markup that can name a font. A user that knows both
    // already (the timeline's model works them out once per record) sets them instead.
    property bool emoji: Links.hasEmoji(text)
    property string markup: emoji ? Links.richMarkup(text, Theme.accent) : Links.markup(text)
    readonly property int textFormat: markup === "" ? Text.PlainText : emoji ? Text.RichText : Text.StyledText
    readonly property string selectedText: editor.item ? (editor.item as TextEdit).selectedText : ""
    property bool menuOpen: false

    implicitHeight: plain.implicitHeight

    Text {
        id: plain

        width: parent.width
        visible: !editor.item
        // Text in Qt 6.4 spaces rich text's lines by the markup alone (its own lineHeight, set there, only
        // undoes the markup's): the markup carries the spacing.
        text: box.emoji ? "<div style=\"line-height:" + Math.round(Theme.messageLineHeight * 100) + "%\">"
                          + box.markup + "</div>"
                        : box.markup !== "" ? box.markup : box.text
        textFormat: box.textFormat
        linkColor: Theme.accent
        onLinkActivated: link => Qt.openUrlExternally(link)
        wrapMode: Text.Wrap
        lineHeight: box.emoji ? 1 : Theme.messageLineHeight
        lineHeightMode: Text.ProportionalHeight
        color: Theme.primaryText
        font.pointSize: Theme.messageTextSize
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
            menu.target = editor.item as TextEdit;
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
