pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQml

// The usual Cut / Copy / Paste / Select All of an editable field (a TextEdit or a TextInput), which
// Qt 6.4's text controls lack. Its texts are the toolkit's own and stay English.
Menu {
    id: menu

    // The two text types share these methods but no base type.
    property var target: null
    // A field's spelling (its suggestions, suggestionsFor and addToDictionary) and the marked word the menu
    // was opened on ({start, end, word}); null and empty elsewhere.
    property var spelling: null
    property var mark: ({})
    // A field's spelling again, for its languages (languageChoices, language, chooseLanguage), offered
    // wherever the menu opens in the field; null elsewhere.
    property var languages: null
    readonly property bool onMarkedWord: spelling !== null && mark.word !== undefined
    readonly property var suggestions: onMarkedWord && spelling.suggestionsFor === mark.word ? spelling.suggestions : []

    function indexOf(item: Item): int {
        for (let i = 0; i < menu.count; ++i) {
            if (menu.itemAt(i) === item)
                return i;
        }
        return menu.count;
    }

    // The marked word becomes `word`; the caret stays where it was in the text around it.
    function replaceMarked(word: string) {
        const t = menu.target;
        const start = menu.mark.start;
        const end = menu.mark.end;
        if (t.text.slice(start, end) !== menu.mark.word)
            return;
        const caret = t.cursorPosition;
        t.remove(start, end);
        t.insert(start, word);
        const moved = word.length - (end - start);
        t.cursorPosition = caret >= end ? caret + moved : Math.min(caret, start + word.length);
    }

    // Shown and hidden at once where the desktop asks for reduced motion.
    enter.enabled: !Theme.reducedMotion
    exit.enabled: !Theme.reducedMotion

    Instantiator {
        model: menu.suggestions

        MenuItem {
            required property string modelData
            required property int index

            objectName: "suggestionItem"
            text: modelData
            font.weight: Font.DemiBold
            onTriggered: menu.replaceMarked(modelData)
        }

        onObjectAdded: (index, object) => menu.insertItem(index, object as MenuItem)
        onObjectRemoved: (index, object) => menu.removeItem(object as MenuItem)
    }
    MenuItem {
        objectName: "addWordItem"
        text: "Adaugă în dicționar"
        visible: menu.onMarkedWord
        height: visible ? implicitHeight : 0
        onTriggered: menu.spelling.addToDictionary(menu.mark.word)
    }
    MenuSeparator {
        visible: menu.onMarkedWord
        height: visible ? implicitHeight : 0
    }
    // The languages the field is checked in, after the word's own entries.
    Instantiator {
        model: menu.languages !== null ? menu.languages.languageChoices : []

        MenuItem {
            required property string modelData

            objectName: "languageItem"
            text: modelData
            checkable: true
            checked: menu.languages !== null && menu.languages.language === modelData
            onTriggered: menu.languages.chooseLanguage(modelData)
        }

        onObjectAdded: (index, object) => menu.insertItem(menu.indexOf(languagesEnd), object as MenuItem)
        onObjectRemoved: (index, object) => menu.removeItem(object as MenuItem)
    }
    MenuSeparator {
        id: languagesEnd

        objectName: "languagesEnd"
        visible: menu.languages !== null
        height: visible ? implicitHeight : 0
    }

    MenuItem {
        objectName: "cutItem"
        text: "Cut"
        enabled: menu.target !== null && menu.target.selectedText.length > 0
        onTriggered: menu.target.cut()
    }
    MenuItem {
        objectName: "copyItem"
        text: "Copy"
        enabled: menu.target !== null && menu.target.selectedText.length > 0
        onTriggered: menu.target.copy()
    }
    MenuItem {
        objectName: "pasteItem"
        text: "Paste"
        enabled: menu.target !== null && menu.target.canPaste
        onTriggered: menu.target.paste()
    }
    MenuItem {
        objectName: "selectAllItem"
        text: "Select All"
        onTriggered: menu.target.selectAll()
    }
}
