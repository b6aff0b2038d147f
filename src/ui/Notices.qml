pragma Singleton
import QtQuick

// The window's one transient notice: any screen asks, the root window shows it.
QtObject {
    signal requested(string text)

    function show(text) {
        requested(text);
    }
}
