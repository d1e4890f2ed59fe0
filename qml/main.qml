import QtQuick 2.12
import QtQuick.Window 2.12

// The root of the user interface (a first form: one window that opens the
// engine link).
Item {
    id: main
    width: 640
    height: 580

    Window {
        id: main_window
        visible: true
        width: 640
        height: 580
        title: "ULMAR "
        Text {
            anchors.centerIn: parent
            text: "ULMAR"
        }
    }

    Timer {
        interval: 10
        running: true
        onTriggered: {
            backend_stub.closeCtrlConnection()
            backend_stub.openCtrlConnection()
        }
    }
}
