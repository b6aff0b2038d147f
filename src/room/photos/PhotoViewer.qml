import QtQuick
import QtQuick.Controls
import Zav.Ui
import Zav.Room.Photos
import Zav.Room.Text

// A photo over the whole window at its own size, scaled down to fit, on a dimmed backdrop. Esc, a click
// beside the photo or the close button closes it. The line's safeguards hold here too: the photo is a
// SafeImage, with the same placeholder text when it fails.
Popup {
    id: viewer

    property url source
    readonly property bool ready: photo.ready
    readonly property bool failed: photo.failed
    // The share of the window the photo may fill.
    readonly property real fillShare: 0.9

    objectName: "photoViewer"
    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape

    background: Rectangle {
        color: Theme.scrim
    }

    // Shown and hidden at once where the desktop asks for reduced motion.
    enter.enabled: !Theme.reducedMotion
    exit.enabled: !Theme.reducedMotion

    // Esc closes it even after its menu had the focus.
    Shortcut {
        sequences: KeyMap.sequences("photo.close")
        enabled: viewer.opened
        onActivated: viewer.close()
    }

    // A click anywhere but on the photo closes the viewer.
    MouseArea {
        objectName: "viewerBackdrop"
        anchors.fill: parent
        onClicked: viewer.close()
    }

    SafeImage {
        id: photo

        objectName: "viewerImage"
        Accessible.role: Accessible.Graphic
        Accessible.name: "fotografie"
        readonly property real scale_: ready ? Math.min(1, viewer.width * viewer.fillShare / implicitWidth,
                                                        viewer.height * viewer.fillShare / implicitHeight) : 0

        anchors.centerIn: parent
        width: implicitWidth * scale_
        height: implicitHeight * scale_
        visible: viewer.ready && !viewer.failed
        source: viewer.source
        smooth: true
        mipmap: true

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: mouse => {
                if (mouse.button !== Qt.RightButton)
                    return;
                menuLoader.active = true;
                (menuLoader.item as PhotoMenu).popup();
            }
        }
    }

    Text {
        objectName: "viewerFallback"
        anchors.centerIn: parent
        visible: viewer.failed
        text: LineRules.placeholder(Line.Photo)
        textFormat: Text.PlainText
        color: Theme.mutedText
        font.pointSize: Theme.noticeText
    }

    TextButton {
        objectName: "viewerClose"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.spaceXl
        text: "✕"
        color: Theme.white
        font.pointSize: Theme.glyphText
        onClicked: viewer.close()
    }

    Loader {
        id: menuLoader

        active: false
        source: "PhotoMenu.qml"
        onLoaded: (item as PhotoMenu).source = Qt.binding(() => viewer.source)
    }
}
