import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zav.App
import Zav.Ui
import Zav.Login
import Zav.Rooms
import Zav.Room
import Zav.Desktop

// The window: theme, title, the one home screen and the transient notice.
ApplicationWindow {
    id: root

    property alias appState: rootState
    readonly property Item home: home.item as Item
    property int homeBuilds: 0

    width: 1100
    height: 720
    visible: true
    title: "Z.A.V. rezi Duri"
    color: Theme.background
    font.family: Theme.fontFamily

    Material.theme: Material.Dark
    Material.accent: Theme.accent
    Material.primary: Theme.accent
    Material.background: Theme.background

    function buildHome() {
        // A new key always means a new screen, even when the same kind is chosen again.
        home.sourceComponent = undefined;
        home.sourceComponent = rootState.signedIn ? roomsScreen : loginScreen;
        homeBuilds += 1;
        const notice = rootState.takePendingNotice();
        if (notice !== "")
            Notices.show(notice);
    }

    ZavDesktopAppState {
        id: rootState

        onHomeChanged: root.buildHome()
    }

    // qmllint disable unqualified
    // (this file's ids, seen from inside components; 6.4's linter cannot bind component scopes)
    Component {
        id: loginScreen

        LoginScreen {
            objectName: rootState.homeKey
            onSessionChanged: notice => rootState._sessionChanged(notice)
        }
    }

    Component {
        id: roomsScreen

        RoomsScreen {
            objectName: rootState.homeKey
            onSessionChanged: notice => rootState._sessionChanged(notice)
        }
    }
    // qmllint enable unqualified

    Loader {
        id: home

        anchors.fill: parent
        focus: true
    }

    // Notifications for the open room, the unread badge, the remembered window.
    DesktopIntegration {
        readonly property RoomsScreen shownRooms: root.home as RoomsScreen
        readonly property RoomScreen shownRoom: shownRooms ? shownRooms.room as RoomScreen : null

        window: root
        rooms: shownRooms ? shownRooms.screenState : null
        room: shownRoom ? shownRoom.roomState : null
    }

    TransientNotice {
        objectName: "notice"
        duration: rootState.noticeMs
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 24
        z: 100
    }

    Component.onCompleted: buildHome()
}
