import QtQuick
import QtQuick.Controls
import Zav.Ui
import Zav.Room.Photos

// The right-click menu of a photo, in its line or in the viewer: copy it, or save it as received.
Menu {
    id: menu

    property url source
    // The file chosen in the dialog, kept while the user decides whether to replace it.
    property url target
    property url suggestedFolder
    property string suggestedName

    // The desktop's file chooser first; the client's own form where there is none.
    function openDialog(folder: url, name: string) {
        menu.suggestedFolder = folder;
        menu.suggestedName = name;
        chooser.ask(menu.file.windowOf(menu.parent), folder, name);
    }

    function openForm() {
        const window = menu.file.windowOf(menu.parent);
        saveForm.parent = window ? window.contentItem : null;
        saveForm.openFor(menu.file.localPath(menu.suggestedFolder), menu.suggestedName);
    }

    function chosen(file: url) {
        menu.target = file;
        if (menu.file.exists(file)) {
            // Over the whole window: the item the menu was opened on may be gone by now.
            const window = menu.file.windowOf(menu.parent);
            replaceDialog.parent = window ? window.contentItem : null;
            replaceDialog.open();
        } else
            menu.file.save(file);
    }

    readonly property PhotoFile file: PhotoFile {
        source: menu.source
        onFailed: message => Notices.show(message)
        onSaveReady: (folder, name) => menu.openDialog(folder, name)
    }
    readonly property SaveChooser chooser: SaveChooser {
        // The desktop's chooser has asked about replacing a file already.
        onChosen: file => menu.file.save(file)
        onUnavailable: menu.openForm()
    }
    readonly property SaveForm saveForm: SaveForm {
        onChosen: file => menu.chosen(file)
    }
    // The client's own form replaces a file only when the user says so.
    readonly property Dialog replaceDialog: Dialog {
        objectName: "replaceDialog"
        anchors.centerIn: parent
        modal: true
        title: "Fișierul există deja. Îl înlocuiești?"
        onAccepted: menu.file.save(menu.target)

        footer: DialogButtonBox {
            Button {
                objectName: "replaceButton"
                text: "Înlocuiește"
                onClicked: menu.replaceDialog.accept()
            }
            Button {
                objectName: "keepButton"
                text: "Renunță"
                onClicked: menu.replaceDialog.reject()
            }
        }
    }

    // Shown and hidden at once where the desktop asks for reduced motion.
    enter.enabled: !Theme.reducedMotion
    exit.enabled: !Theme.reducedMotion

    MenuItem {
        objectName: "copyImageItem"
        text: "Copiază imaginea"
        onTriggered: menu.file.copy()
    }
    MenuItem {
        objectName: "saveImageItem"
        text: "Salvează imaginea…"
        onTriggered: menu.file.prepareSave()
    }
}
