import QtQuick
import Zav.Ui
import Zav.Room

// The author's name and tags above the first message of a group. Its height is the name's, known as soon
// as it is built (a Row would know it only at its next polish, after the list has placed the row).
Item {
    id: header

    property string name
    property int nameColour: Line.Other
    property bool isMod
    property bool isZavnezeu

    implicitWidth: zavnezeu.x + zavnezeu.width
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
                text: "MOD"
                tint: Theme.orangeAccent
            }
        }
    }
    Loader {
        id: zavnezeu

        x: mod.x + mod.width + (active ? Theme.spaceXs : 0)
        anchors.verticalCenter: parent.verticalCenter
        active: header.isZavnezeu
        visible: active
        sourceComponent: Component {
            Tag {
                text: "ZAVNEZEU"
                tint: Theme.accent
            }
        }
    }
}
