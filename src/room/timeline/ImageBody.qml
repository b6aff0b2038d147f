pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Shapes
import Zav.Ui
import Zav.Room.Text
import Zav.Room.Photos

// A message's sticker or photo at a fixed width, height by its proportions, with its placeholder text
// standing in when the image fails the rules of SafeImage. Decoding is capped by sourceSize as well.
Item {
    id: box

    property bool active: true
    // Line.Sticker or Line.Photo: the box, corners, stand-in text and actions follow from it.
    property int kind: Line.Photo
    property url source
    property color backdrop: Theme.background
    readonly property bool sticker: kind === Line.Sticker
    readonly property int boxWidth: sticker ? Theme.stickerWidth : Theme.photoWidth
    readonly property real radius: sticker ? 0 : Theme.radiusL
    readonly property string fallback: LineRules.placeholder(kind)
    // A photo: a click opens it in the room's viewer, a right click offers to copy or save it.
    readonly property bool viewable: !sticker
    readonly property bool ready: image.ready
    readonly property bool failed: active && image.failed

    // The timeline this row is in, which passes a photo on to the viewer of the room screen.
    function timeline(): Timeline {
        for (let at = box.parent; at; at = at.parent) {
            const found = at as Timeline;
            if (found)
                return found;
        }
        return null;
    }

    objectName: sticker ? "sticker" : "photo"
    implicitWidth: failed ? fallbackText.implicitWidth : boxWidth
    implicitHeight: !active ? 0 : failed ? fallbackText.implicitHeight
                  : ready ? Math.round(boxWidth * image.implicitHeight / image.implicitWidth) : boxWidth * 0.5
    width: implicitWidth
    height: implicitHeight

    SafeImage {
        id: image

        objectName: "image"
        width: box.boxWidth
        height: box.height
        visible: box.ready && !box.failed
        source: box.active ? box.source : ""
        // Stretch (the default) keeps sourceSize a bound that only ever scales down: with
        // PreserveAspectFit Qt scales a thin image up until it fills the box's far side. Decoded for the
        // screen's pixels, not more: the pixmap cache keeps the last images scrolled past, and a photo held
        // at twice the box on a plain screen costs four times the memory for nothing drawn.
        sourceSize.width: Math.ceil(box.boxWidth * Screen.devicePixelRatio)
        sourceSize.height: Math.ceil(box.boxWidth * Screen.devicePixelRatio * image.maxAspect)
    }

    // Rounded corners without an effect module: the corners are painted over in the colour behind.
    Repeater {
        model: box.radius > 0 && image.visible ? 4 : 0

        Shape {
            required property int index

            x: index === 1 || index === 2 ? box.width - box.radius : 0
            y: index >= 2 ? box.height - box.radius : 0
            width: box.radius
            height: box.radius
            rotation: index * 90

            ShapePath {
                strokeWidth: -1
                fillColor: box.backdrop
                startX: 0
                startY: 0

                PathLine {
                    x: box.radius
                    y: 0
                }
                PathArc {
                    x: 0
                    y: box.radius
                    radiusX: box.radius
                    radiusY: box.radius
                    direction: PathArc.Counterclockwise
                }
                PathLine {
                    x: 0
                    y: 0
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: box.viewable && box.active
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: enabled && !box.failed ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: mouse => {
            const timeline = box.timeline();
            if (!timeline)
                return;
            if (mouse.button === Qt.RightButton) {
                if (!box.failed)
                    timeline.photoMenuRequested(box.source);
            } else {
                timeline.photoOpened(box.source);
            }
        }
    }

    Text {
        id: fallbackText

        objectName: "fallback"
        visible: box.failed
        text: box.fallback
        textFormat: Text.PlainText
        color: Theme.mutedText
    }
}
