import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zav.Ui
import Zav.Room.Photos

// The save form of the client's own, for a desktop without a file chooser portal: the folder (Pictures,
// changeable) and the name, its stem selected so that typing keeps the extension.
Dialog {
    id: form

    // The name rules and the title, which QML reaches only through an object.
    readonly property SaveChooser names: SaveChooser {}

    // The file the user settled on, as a file URL.
    signal chosen(url file)

    function openFor(folder: string, name: string) {
        folderField.text = folder;
        nameField.text = name;
        form.open();
        nameField.forceActiveFocus();
        nameField.select(0, form.names.stemLength(name));
    }

    function submit() {
        if (!form.names.isFileName(folderField.text, nameField.text))
            return;
        form.close();
        form.chosen(form.names.fileIn(folderField.text, nameField.text));
    }

    objectName: "saveForm"
    anchors.centerIn: parent
    width: Math.min(Theme.spaceXl * 28, parent ? parent.width - 2 * Theme.spaceXl : Theme.spaceXl * 28)
    modal: true
    title: form.names.title

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: Theme.spaceS

        Label {
            text: "Dosarul"
        }
        TextField {
            id: folderField

            objectName: "folderField"
            Layout.fillWidth: true
            selectByMouse: true
            onAccepted: form.submit()
        }
        Label {
            Layout.topMargin: Theme.spaceM
            text: "Numele fișierului"
        }
        TextField {
            id: nameField

            objectName: "nameField"
            Layout.fillWidth: true
            selectByMouse: true
            onAccepted: form.submit()
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "saveButton"
            text: "Salvează"
            enabled: form.names.isFileName(folderField.text, nameField.text)
            onClicked: form.submit()
        }
        Button {
            objectName: "cancelButton"
            text: "Renunță"
            onClicked: form.reject()
        }
    }
}
