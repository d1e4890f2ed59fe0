import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The modem's sound card: receive and transmit devices and levels, stored
// as engine settings. The devices are asked for again after every rescan;
// stored values fill the controls without being sent again.
GroupBox {
    id: modemAudio
    objectName: "modemAudioGroup"
    title: "Modem Audio"

    // What the operator audio uses, to keep the two apart.
    property string operatorOutputDevice: ""
    property bool operatorAudioEnabled: false
    readonly property string inputDevice: inputCombo.currentIndex >= 0 ? inputCombo.currentText : storedInput
    readonly property string outputDevice: outputCombo.currentIndex >= 0 ? outputCombo.currentText : storedOutput

    property var inputDevices: []
    property var outputDevices: []
    property string storedInput: ""
    property string storedOutput: ""
    property bool rescanning: false

    readonly property var settingKeys: ["audioInputDevice", "audioOutputDevice", "audioInputLevel",
                                        "audioOutputLevel"]

    // The entry of `list` naming `device`; the lists may carry a trailing
    // blank that the stored name lacks.
    function indexOfDevice(list, device) {
        var i = list.indexOf(device)
        return i >= 0 ? i : list.indexOf(device + " ")
    }
    function sameDevice(a, b) { return String(a).trim() !== "" && String(a).trim() === String(b).trim() }

    function rescan() {
        rescanning = true
        backend_stub.reinitialize_audio()
    }

    function settingReceived(name, value) {
        if (settingKeys.indexOf(name) < 0 || value === undefined || value === null)
            return
        var text = String(value)
        if (text === "")
            return
        if (name === "audioInputDevice") {
            storedInput = text
            inputCombo.currentIndex = indexOfDevice(inputDevices, text)
        } else if (name === "audioOutputDevice") {
            storedOutput = text
            outputCombo.currentIndex = indexOfDevice(outputDevices, text)
        } else {
            var n = Number(text)
            if (!isFinite(n))
                return
            (name === "audioInputLevel" ? inputLevel : outputLevel).value = Math.round(n)
        }
    }

    function inputChosen(device) {
        backend_stub.modSetting("audioInputDevice", device)
        backend_stub.stream_open_device()
    }
    function outputChosen(device) {
        if (operatorAudioEnabled && sameDevice(device, operatorOutputDevice)) {
            outputCombo.currentIndex = -1
            problemDialog.open()
            return
        }
        backend_stub.modSetting("audioOutputDevice", device)
        backend_stub.stream_open_device()
    }

    Connections {
        target: backend_stub
        function onRescanComplete() {
            modemAudio.rescanning = false
            for (var k = 0; k < modemAudio.settingKeys.length; k++)
                backend_stub.getSetting(modemAudio.settingKeys[k])
            backend_stub.source_get_devices()
            backend_stub.sink_get_devices()
        }
        function onSourceGetDevices(devices) {
            modemAudio.inputDevices = devices
            inputCombo.currentIndex = modemAudio.indexOfDevice(modemAudio.inputDevices, modemAudio.storedInput)
        }
        function onSinkGetDevices(devices) {
            modemAudio.outputDevices = devices
            outputCombo.currentIndex = modemAudio.indexOfDevice(modemAudio.outputDevices, modemAudio.storedOutput)
        }
        function onSettingsDbGetSetting(config_name, config_value) {
            modemAudio.settingReceived(String(config_name), config_value)
        }
    }

    Dialog {
        id: problemDialog
        objectName: "modemProblemDialog"
        title: "Settings Problem"
        anchors.centerIn: Overlay.overlay
        width: 320
        modal: true
        standardButtons: Dialog.Ok
        Label { text: "Operator and TX outputs must use\ndifferent devices!" }
    }

    ColumnLayout {
        anchors.fill: parent
        ToolButton {
            objectName: "rescanButton"
            text: "Re-scan Devices"
            enabled: !modemAudio.rescanning
            onClicked: modemAudio.rescan()
        }
        Label { text: "Input Device (RX)"; color: foregroundColor }
        DeviceComboBox {
            id: inputCombo
            objectName: "modemInputCombo"
            model: modemAudio.inputDevices
            currentIndex: -1
            Layout.fillWidth: true
            onActivated: modemAudio.inputChosen(currentText)
        }
        Label { text: "Output Device (TX)"; color: foregroundColor }
        DeviceComboBox {
            id: outputCombo
            objectName: "modemOutputCombo"
            model: modemAudio.outputDevices
            currentIndex: -1
            Layout.fillWidth: true
            onActivated: modemAudio.outputChosen(currentText)
        }
        Label { text: "Input Level"; color: foregroundColor }
        SpinBox {
            id: inputLevel
            objectName: "modemInputLevel"
            from: 0; to: 100; stepSize: 10; value: 25
            editable: true
            onValueModified: {
                backend_stub.set_input_level(value / 100)
                backend_stub.modSetting("audioInputLevel", String(value))
            }
        }
        Label { text: "Output Level"; color: foregroundColor }
        SpinBox {
            id: outputLevel
            objectName: "modemOutputLevel"
            from: 0; to: 100; stepSize: 10; value: 25
            editable: true
            onValueModified: {
                backend_stub.set_output_level(value / 100)
                backend_stub.modSetting("audioOutputLevel", String(value))
            }
        }
    }
}
