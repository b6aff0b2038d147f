import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zav.App
import Zav.Ui
import Zav.Desktop

// The window: theme, title, the one home screen, the transient notice and the zoom keys.
ApplicationWindow {
    id: root

    property alias appState: rootState
    readonly property Item home: home.item as Item
    property int homeBuilds: 0

    width: Theme.windowWidth
    height: Theme.windowHeight
    visible: true
    title: "Z.A.V. rezi Duri"
    color: Theme.background

    Material.theme: Material.Dark
    Material.accent: Theme.accent
    Material.primary: Theme.accent
    Material.background: Theme.background

    function buildHome() {
        // A new key always means a new screen, even when the same kind is chosen again.
        home.source = "";
        home.setSource(rootState.homeSource, { "objectName": rootState.homeKey });
        homeBuilds += 1;
        const notice = rootState.takePendingNotice();
        if (notice !== "")
            Notices.show(notice);
    }

    ZavDesktopAppState {
        id: rootState

        onHomeChanged: root.buildHome()
    }

    Loader {
        id: home

        anchors.fill: parent
        focus: true
    }

    // Both screens report a replaced session with sessionChanged(notice).
    Connections {
        target: home.item

        function onSessionChanged(notice: string) {
            rootState.rebuild(notice);
        }
    }

    // Notifications for the open room, the unread badge, the remembered window. The screens are loaded by
    // address and their modules are not imported here (start-up), so the rooms screen is found by its key.
    DesktopIntegration {
        readonly property var shownRooms: root.home && root.home.objectName.startsWith("rooms") ? root.home : null
        readonly property var shownRoom: shownRooms ? shownRooms.room : null

        window: root
        rooms: shownRooms ? shownRooms.screenState : null
        room: shownRoom ? shownRoom.roomState : null
    }

    // The user's size, kept with the window's state; each step the user takes is shown.
    ZoomMemory {
        zoom: Zoom
    }

    Connections {
        target: Zoom

        function onStepped() {
            Notices.show(Zoom.label);
        }
    }

    ShortcutSheet {}

    TransientNotice {
        objectName: "notice"
        duration: rootState.noticeMs
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: Theme.space2xl
        z: 100
    }

    Component.onCompleted: {
        Zoom.watch(root);
        buildHome();
    }
}
