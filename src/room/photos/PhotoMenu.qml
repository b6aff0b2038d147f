import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Zav.Ui
import Zav.Room.Photos

// The right-click menu of a photo, in its line or in the viewer: copy it, or save it as received.
Menu {
    id: menu

    property url source
    // The file chosen in the dialog, kept while the user decides whether to replace it.
    property url target

    function openDialog(folder: url, name: string) {
        dialog.parentWindow = menu.file.windowOf(menu.parent);
        dialog.currentFolder = folder;
        dialog.selectedFile = String(folder) + "/" + encodeURIComponent(name);
        dialog.open();
        // Without its QML modules the dialog stays closed and says nothing.
        if (!dialog.visible)
            Notices.show("Fereastra de salvare nu a putut fi deschisă.");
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
    readonly property FileDialog dialog: FileDialog {
        objectName: "saveDialog"
        title: "Salvează imaginea"
        fileMode: FileDialog.SaveFile
        onAccepted: menu.chosen(selectedFile)
    }
    // Qt's own file dialog replaces a file without asking.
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
