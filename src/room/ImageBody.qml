pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Shapes
import Zav.Ui

// A network image at a fixed width, height by its proportions, with a text standing in when it cannot be
// shown: load failure, an empty address, or proportions no message image has (a decompression bomb in
// disguise). Decoding is capped by sourceSize and by the loader's allocation limit.
Item {
    id: box

    property bool active: true
    property url source
    property int boxWidth
    property real radius: 0
    property string fallback
    property color backdrop: Theme.background
    // A photo: a click opens it in the room's viewer, a right click offers to copy or save it.
    property bool viewable: false
    // Taller than this many widths is not a picture anyone posts.
    readonly property real maxAspect: 10
    readonly property bool ready: image.status === Image.Ready && image.implicitWidth > 0
    readonly property bool oversized: ready && image.implicitHeight > image.implicitWidth * maxAspect
    readonly property bool failed: active && (String(source) === "" || image.status === Image.Error
                                             || oversized || (image.status === Image.Ready && !ready))

    // The timeline this row is in, which passes a photo on to the viewer of the room screen.
    function timeline(): Timeline {
        for (let at = box.parent; at; at = at.parent) {
            const found = at as Timeline;
            if (found)
                return found;
        }
        return null;
    }

    implicitWidth: failed ? fallbackText.implicitWidth : boxWidth
    implicitHeight: !active ? 0 : failed ? fallbackText.implicitHeight
                  : ready ? Math.round(boxWidth * image.implicitHeight / image.implicitWidth) : boxWidth * 0.5
    width: implicitWidth
    height: implicitHeight

    Image {
        id: image

        objectName: "image"
        width: box.boxWidth
        height: box.height
        visible: box.ready && !box.failed
        source: box.active ? box.source : ""
        asynchronous: true
        cache: true
        // Stretch (the default) keeps sourceSize a bound that only ever scales down: with
        // PreserveAspectFit Qt scales a thin image up until it fills the box's far side.
        sourceSize.width: box.boxWidth * 2
        sourceSize.height: box.boxWidth * 2 * box.maxAspect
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
