import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The yardstick: a bare Material window with one list, as small as a window of this kind gets.
ApplicationWindow {
    width: 1100
    height: 720
    visible: true
    title: "baseline"
    Material.theme: Material.Dark

    ListView {
        anchors.fill: parent
        model: 20
        delegate: ItemDelegate {
            required property int index

            width: ListView.view.width
            text: "Camera " + index
        }
    }
}
