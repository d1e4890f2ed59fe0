import QtQuick 2.12
import QtQuick.Controls 2.12

// A notice of something received (a message, a position): modal over the
// whole window; while it flashes for an emergency the dimmed background
// alternates between red and black.
AppDialog {
    id: notice

    property var lines: []
    property bool emergency: false
    property bool flashing: false
    property bool flashRed: false

    text: lines.join("\n")

    property Timer flashTimer: Timer {
        interval: 600
        repeat: true
        running: notice.visible && notice.flashing && notice.emergency
        onTriggered: notice.flashRed = !notice.flashRed
        onRunningChanged: if (!running) notice.flashRed = false
    }

    Overlay.modal: Rectangle {
        color: notice.flashRed ? "#7FF44336" : "#7F000000"
        Behavior on color { ColorAnimation { duration: 300 } }
    }
}
