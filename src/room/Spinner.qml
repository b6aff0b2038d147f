import QtQuick
import QtQuick.Shapes
import Zav.Ui

// An indeterminate spinner with a given size and stroke, in the accent colour.
Item {
    id: spinner

    property real size: 15
    property real stroke: 1.6

    implicitWidth: size
    implicitHeight: size

    Shape {
        anchors.fill: parent

        ShapePath {
            strokeColor: Theme.accent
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
            running: spinner.visible
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }
}
