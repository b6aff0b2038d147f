import QtQuick
import QtQuick.Shapes
import Zav.Ui

// A door with an arrow leaving it, drawn as paths so that it stays sharp at any scale of the screen.
Shape {
    id: icon

    property color color: Theme.white

    // Smooth edges: the path renderer draws them hard without multisampling.
    layer.enabled: true
    layer.samples: 4

    ShapePath {
        strokeColor: icon.color
        strokeWidth: Math.max(1.5, icon.width / 9)
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        // The door.
        startX: icon.width * 0.45
        startY: icon.height * 0.12

        PathLine {
            x: icon.width * 0.12
            y: icon.height * 0.12
        }
        PathLine {
            x: icon.width * 0.12
            y: icon.height * 0.88
        }
        PathLine {
            x: icon.width * 0.45
            y: icon.height * 0.88
        }
        // The arrow.
        PathMove {
            x: icon.width * 0.38
            y: icon.height * 0.5
        }
        PathLine {
            x: icon.width * 0.9
            y: icon.height * 0.5
        }
        PathMove {
            x: icon.width * 0.7
            y: icon.height * 0.3
        }
        PathLine {
            x: icon.width * 0.9
            y: icon.height * 0.5
        }
        PathLine {
            x: icon.width * 0.7
            y: icon.height * 0.7
        }
    }
}
