import QtQuick
import QtQuick.Shapes

// An indeterminate spinner drawn at exactly the size and stroke asked (Material's BusyIndicator keeps its
// padding and draws far smaller). It turns only while `running` and while it can be seen: an animation
// left turning off screen or in an inactive window makes the scene graph draw frames nobody looks at.
// Where the desktop asks for reduced motion it stands still: the open ring alone says "working".
Item {
    id: spinner

    property real size: Theme.spinnerSize
    property real stroke: Theme.spinnerStroke
    property color color: Theme.accent
    property bool running: true
    // Whether the arc is turning now; read by tests that check the idle budget.
    readonly property bool turning: turn.running

    implicitWidth: size
    implicitHeight: size

    Shape {
        id: arc

        anchors.fill: parent

        ShapePath {
            strokeColor: spinner.color
            strokeWidth: spinner.stroke
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap

            PathAngleArc {
                centerX: spinner.size / 2
                centerY: spinner.size / 2
                radiusX: (spinner.size - spinner.stroke) / 2
                radiusY: (spinner.size - spinner.stroke) / 2
                startAngle: 0
                sweepAngle: 270
            }
        }

        RotationAnimator on rotation {
            id: turn

            running: spinner.running && spinner.visible && spinner.Window.active && !Theme.reducedMotion
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }
}
