import QtQuick 2.12
import QtQuick.Window 2.12

// A first form of the application window: it opens the engine link 10 ms
// after it is made and offers what the main window uses of it.
Window {
    id: app_window
    visible: true
    width: 640
    height: 580
    title: build_version_full

    property alias load_settings: load_settings
    property alias msg_dialog: msg_dialog

    function selectRadioPage() {}
    function selectActivityPage() {}
    function selectContactPage() {}
    function selectKeyPadPage() {}
    function selectSettingsPage() {}
    function selectLauncherView() {}

    Item {
        id: msg_dialog
        visible: false
    }

    Timer {
        id: load_settings
        interval: 10
        running: true
        onTriggered: {
            backend_stub.closeCtrlConnection()
            backend_stub.openCtrlConnection()
        }
    }
}
