import QtQuick
import QtQuick.Shapes
import Zav.Ui

// An outlined padlock, drawn as paths so that it stays sharp at any scale of the screen (a painted canvas
// is a bitmap at the item's size and blurs when the window is scaled up).
Shape {
    id: icon

    property color color: Theme.white
    readonly property real stroke: Math.max(1, width / 10)

    // Smooth edges: the path renderer draws them hard without multisampling.
    layer.enabled: true
    layer.samples: 4

    // The shackle.
    ShapePath {
        strokeColor: icon.color
        strokeWidth: icon.stroke
        fillColor: "transparent"
        startX: icon.width * 0.24
        startY: icon.height * 0.48

        PathLine {
            x: icon.width * 0.24
            y: icon.height * 0.42
        }
        PathArc {
            x: icon.width * 0.76
            y: icon.height * 0.42
            radiusX: icon.width * 0.26
            radiusY: icon.width * 0.26
        }
        PathLine {
            x: icon.width * 0.76
            y: icon.height * 0.48
        }
    }
    // The body.
    ShapePath {
        strokeColor: icon.color
        strokeWidth: icon.stroke
        fillColor: "transparent"
        joinStyle: ShapePath.MiterJoin
        startX: icon.width * 0.14
        startY: icon.height * 0.48

        PathLine {
            x: icon.width * 0.86
            y: icon.height * 0.48
        }
        PathLine {
            x: icon.width * 0.86
            y: icon.height * 0.94
        }
        PathLine {
            x: icon.width * 0.14
            y: icon.height * 0.94
        }
        PathLine {
            x: icon.width * 0.14
            y: icon.height * 0.48
        }
    }
}
