import QtQuick 2.12
import QtQuick.Controls 2.12

// The engine's log lines as they come, newest at the bottom; the oldest
// line goes when more than the buffer length are held. Lines arrive in
// batches (the bridge says how many it dropped when the window fell
// behind); the view moves to the end once per batch, not once per line.
Page {
    id: view
    objectName: "logView"
    implicitHeight: main.height / 2
    focus: true
    background: Rectangle { color: app_dark_mode ? backgroundColor : backgroundColor2 }

    function append(line) {
        if (lines.count > gLogBufferLength)
            lines.remove(0)
        lines.append({ "line": line })
        Qt.callLater(list.positionViewAtEnd)
    }

    Connections {
        target: backend_stub
        function onAppendLog(logstr) { view.append(logstr) }
    }

    Keys.onPressed: {
        console.log("key event = " + event.key)
        if (event.key === Qt.Key_Eject)
            logWindow.close()
    }

    ListModel { id: lines; objectName: "logLines" }

    ListView {
        id: list
        objectName: "logList"
        anchors.fill: parent
        clip: true
        model: lines
        ScrollBar.vertical: ScrollBar { width: 15 }
        delegate: Text {
            width: list.width - 15
            // Engine lines carry text received off the air.
            text: line
            textFormat: Text.PlainText
            font.family: "B612 Mono"
            font.pixelSize: 12
            wrapMode: Text.WrapAnywhere
            color: app_dark_mode ? "white" : "black"
            lineHeight: 0.7
        }
    }
}
