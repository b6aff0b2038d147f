import QtQuick
import QtQuick.Shapes
import Zav.Ui

// A bell struck through: the room's notifications are off. Paths, like the lock, so that it stays sharp
// at any scale of the screen.
Shape {
    id: icon

    property color color: Theme.white
    readonly property real stroke: Math.max(1, width / 10)

    // Smooth edges: the path renderer draws them hard without multisampling.
    layer.enabled: true
    layer.samples: 4

    // The bell: a dome over a flared rim, the clapper below, and the stroke through it all.
    ShapePath {
        strokeColor: icon.color
        strokeWidth: icon.stroke
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        startX: icon.width * 0.2
        startY: icon.height * 0.72

        PathLine {
            x: icon.width * 0.28
            y: icon.height * 0.6
        }
        PathLine {
            x: icon.width * 0.28
            y: icon.height * 0.4
        }
        PathArc {
            x: icon.width * 0.72
            y: icon.height * 0.4
            radiusX: icon.width * 0.22
            radiusY: icon.height * 0.22
        }
        PathLine {
            x: icon.width * 0.72
            y: icon.height * 0.6
        }
        PathLine {
            x: icon.width * 0.8
            y: icon.height * 0.72
        }
        PathLine {
            x: icon.width * 0.2
            y: icon.height * 0.72
        }
        PathMove {
            x: icon.width * 0.42
            y: icon.height * 0.84
        }
        PathLine {
            x: icon.width * 0.58
            y: icon.height * 0.84
        }
        PathMove {
            x: icon.width * 0.14
            y: icon.height * 0.14
        }
        PathLine {
            x: icon.width * 0.86
            y: icon.height * 0.86
        }
    }
}
