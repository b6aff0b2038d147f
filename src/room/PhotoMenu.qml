import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Zav.Ui
import Zav.Room

// The right-click menu of a photo, in its line or in the viewer: copy it, or save it as received.
Menu {
    id: menu

    property url source

    readonly property PhotoFile file: PhotoFile {
        source: menu.source
        onFailed: message => Notices.show(message)
    }
    readonly property FileDialog dialog: FileDialog {
        title: "Salvează imaginea"
        fileMode: FileDialog.SaveFile
        onAccepted: menu.file.save(selectedFile)
    }

    MenuItem {
        objectName: "copyImageItem"
        text: "Copiază imaginea"
        onTriggered: menu.file.copy()
    }
    MenuItem {
        objectName: "saveImageItem"
        text: "Salvează imaginea…"
        onTriggered: {
            menu.dialog.selectedFile = menu.file.suggestedName();
            menu.dialog.open();
        }
    }
}
