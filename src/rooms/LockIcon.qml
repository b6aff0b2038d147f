import QtQuick
import Zav.Ui

// An outlined padlock.
Canvas {
    id: icon

    property color color: Theme.white

    onColorChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d");
        const w = width, h = height;
        ctx.reset();
        ctx.strokeStyle = icon.color;
        ctx.lineWidth = Math.max(1, w / 10);
        ctx.beginPath();
        ctx.arc(w / 2, h * 0.42, w * 0.26, Math.PI, 0);
        ctx.lineTo(w * 0.76, h * 0.48);
        ctx.moveTo(w * 0.24, h * 0.48);
        ctx.lineTo(w * 0.24, h * 0.42);
        ctx.stroke();
        ctx.strokeRect(w * 0.14, h * 0.48, w * 0.72, h * 0.46);
    }
}
