import QtQuick
import Zav.Ui
import Zav.Room.Text

// The author's name and tags above the first message of a group. Its height is the name's, known as soon
// as it is built (a Row would know it only at its next polish, after the list has placed the row).
Item {
    id: header

    property string name
    property int nameColour: Line.Other
    property bool isMod
    property bool isZavnezeu

    // A Loader turned off keeps the size of what it last held: only the shown tags are measured, so that a
    // reused row does not keep the room of a tag its previous message had.
    implicitWidth: zavnezeu.active ? zavnezeu.x + zavnezeu.width : mod.active ? mod.x + mod.width : author.width
    implicitHeight: author.implicitHeight

    Text {
        id: author

        objectName: "authorName"
        text: header.name
        textFormat: Text.PlainText
        color: header.nameColour === Line.Zav ? Theme.accent
             : header.nameColour === Line.Own ? Theme.primaryText : Theme.otherAuthor
        font.pointSize: Theme.labelText
        font.weight: 600
    }
    // Few messages carry tags: they are built only for those.
    Loader {
        id: mod

        x: author.width + (active ? Theme.spaceXs : 0)
        anchors.verticalCenter: parent.verticalCenter
        active: header.isMod
        visible: active
        sourceComponent: Component {
            Tag {
                objectName: "modTag"
                text: "MOD"
                tint: Theme.orangeAccent
            }
        }
    }
    Loader {
        id: zavnezeu

        x: (mod.active ? mod.x + mod.width : author.width) + (active ? Theme.spaceXs : 0)
        anchors.verticalCenter: parent.verticalCenter
        active: header.isZavnezeu
        visible: active
        sourceComponent: Component {
            Tag {
                objectName: "zavnezeuTag"
                text: "ZAVNEZEU"
                tint: Theme.accent
            }
        }
    }
}
