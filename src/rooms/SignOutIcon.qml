import QtQuick
import Zav.Ui

// A door with an arrow leaving it.
Canvas {
    id: icon

    property color color: Theme.white

    onColorChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d");
        const w = width, h = height;
        ctx.reset();
        ctx.strokeStyle = icon.color;
        ctx.lineWidth = Math.max(1.5, w / 9);
        ctx.lineCap = "round";
        ctx.lineJoin = "round";
        ctx.beginPath();
        ctx.moveTo(w * 0.45, h * 0.12);
        ctx.lineTo(w * 0.12, h * 0.12);
        ctx.lineTo(w * 0.12, h * 0.88);
        ctx.lineTo(w * 0.45, h * 0.88);
        ctx.moveTo(w * 0.38, h * 0.5);
        ctx.lineTo(w * 0.9, h * 0.5);
        ctx.moveTo(w * 0.7, h * 0.3);
        ctx.lineTo(w * 0.9, h * 0.5);
        ctx.lineTo(w * 0.7, h * 0.7);
        ctx.stroke();
    }
}
