pragma ComponentBehavior: Bound
import QtQuick
import Zav.Ui
import Zav.Room.Composer

// The red wavy lines under the misspelt words of a text field, drawn over it at the words' places.
Item {
    id: marks

    required property ComposerSpelling spelling
    required property TextEdit field

    anchors.fill: field

    Repeater {
        model: marks.spelling.count

        Canvas {
            id: wave

            required property int index
            // Read again whenever the marks change or the text reflows.
            readonly property rect from: {
                void (marks.spelling.revision + marks.field.contentWidth + marks.field.contentHeight);
                return marks.field.positionToRectangle(marks.spelling.startOf(index));
            }
            readonly property rect to: {
                void (marks.spelling.revision + marks.field.contentWidth + marks.field.contentHeight);
                return marks.field.positionToRectangle(marks.spelling.endOf(index));
            }

            objectName: "spellingMark"
            x: from.x
            y: from.y + from.height - height + 1
            // A word broken over two lines is marked on its first.
            width: Math.max(0, to.y === from.y ? to.x - from.x : marks.field.width - marks.field.rightPadding - from.x)
            height: 3
            onWidthChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d");
                ctx.reset();
                ctx.strokeStyle = Theme.redAccent;
                ctx.lineWidth = 1;
                ctx.beginPath();
                ctx.moveTo(0, height - 1);
                for (let px = 0; px < width; px += 2)
                    ctx.lineTo(px + 2, (px / 2) % 2 === 0 ? 0.5 : height - 1);
                ctx.stroke();
            }
        }
    }
}
