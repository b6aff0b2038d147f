import QtQuick

// A service image under the rules every message image follows, in its line and in the viewer alike:
// decoded off the UI thread within the image loader's limits, and failed, for a stand-in text to show,
// when it has no address, does not load, or has proportions no message image has (a decompression bomb in
// disguise).
Image {
    // Taller than this many widths is not a picture anyone posts.
    readonly property real maxAspect: 10
    readonly property bool ready: status === Image.Ready && implicitWidth > 0
    readonly property bool failed: String(source) === "" || status === Image.Error
                                   || (status === Image.Ready && !ready)
                                   || (ready && implicitHeight > implicitWidth * maxAspect)

    asynchronous: true
    cache: true
}
