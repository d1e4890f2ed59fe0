import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// A station peripheral on the control lines of a serial port of its own
// (antenna tuner, antenna switch): "Enable", the port, and the controls of
// the peripheral itself, shown only while it is enabled. Every operator
// change is stored at once; a port already used by the CAT link, the
// auxiliary keying device or the other peripheral is refused.
GroupBox {
    id: peripheral

    // Engine settings of the enable flag and the port.
    property string enableKey: ""
    property string deviceKey: ""
    // How the conflict dialog names this peripheral.
    property string usedFor: ""

    property var serialDevices: []
    property bool devicesKnown: false
    property string storedPort: ""
    readonly property string port: portCombo.currentIndex >= 0 && devicesKnown ? portCombo.currentText
                                                                               : storedPort
    readonly property bool enabledOn: enableBox.checked

    // What the other users of serial ports hold.
    property string catPort: ""
    property string pttMethod: ""
    property string auxDevice: ""
    property string otherPort: ""
    property bool otherEnabled: false

    default property alias controls: extra.data

    function truth(value) { return Number(value) !== 0 && isFinite(Number(value)) }

    function conflicts(p) {
        if (p === "" || p === "None")
            return false
        return p === catPort
                || (pttMethod === "AUX" && auxDevice.indexOf(p) >= 0)
                || (otherEnabled && p === otherPort)
    }
    function showConflict(p) {
        conflictDialog.text = "The port " + p + " is already in use. Please select a different port for "
                + usedFor + "."
        conflictDialog.open()
    }

    function devicesReceived(list) {
        serialDevices = list
        devicesKnown = true
        portCombo.currentIndex = serialDevices.indexOf(storedPort)
    }
    // Fills the enable flag and the port; true when `name` was one of them.
    function commonSettingReceived(name, text) {
        if (name === enableKey) {
            enableBox.checked = truth(text)
            return true
        }
        if (name === deviceKey) {
            storedPort = text
            if (devicesKnown)
                portCombo.currentIndex = serialDevices.indexOf(text)
            return true
        }
        return false
    }

    function enableToggled(on) {
        backend_stub.modSetting(enableKey, on ? "1" : "0")
        if (on && conflicts(port))
            showConflict(port)
    }
    function portChosen(p) {
        if (conflicts(p)) {
            portCombo.currentIndex = -1
            storedPort = ""
            showConflict(p)
            return
        }
        storedPort = p
        backend_stub.modSetting(deviceKey, p)
    }

    AppDialog {
        id: conflictDialog
        objectName: "conflictDialog"
        title: "Serial Port Conflict"
        anchors.centerIn: Overlay.overlay
        standardButtons: Dialog.Ok
    }

    ColumnLayout {
        anchors.fill: parent
        CheckBox {
            id: enableBox
            objectName: "enableBox"
            text: "Enable"
            onToggled: peripheral.enableToggled(checked)
        }
        ColumnLayout {
            id: extra
            visible: enableBox.checked
            Layout.fillWidth: true
            ToolButton {
                objectName: "rescanButton"
                text: "Re-scan Devices"
                onClicked: {
                    backend_stub.getSerialDevices()
                    backend_stub.getPttDevices()
                }
            }
            RowLayout {
                Label { text: "Serial port"; color: foregroundColor; Layout.preferredWidth: 180 }
                ComboBox {
                    id: portCombo
                    objectName: "portCombo"
                    model: peripheral.devicesKnown ? peripheral.serialDevices : ["-- Select Port -- "]
                    currentIndex: peripheral.devicesKnown ? -1 : 0
                    Layout.fillWidth: true
                    onActivated: if (peripheral.devicesKnown) peripheral.portChosen(currentText)
                }
            }
        }
    }
}
