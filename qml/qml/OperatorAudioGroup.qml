import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The operator's own audio: alert sounds and channel audio on the
// operator's headset or speakers, and the microphone. Kept in the
// interface's configuration store; stored values fill the controls without
// being sent again.
GroupBox {
    id: operatorAudio
    objectName: "operatorAudioGroup"
    title: "Operator Interface Audio"

    // What the modem audio uses, to keep the two apart.
    property string modemInputDevice: ""
    property string modemOutputDevice: ""
    readonly property string outputDevice: outputCombo.currentIndex >= 0 ? outputCombo.currentText : ""

    property var outputDevices: []
    property var inputDevices: []

    readonly property var storeDefaults: [
        ["SoundEffects", 1], ["UIAudioOutputDevice", "None"], ["UIAudioEffectsLevel", 50],
        ["UIAudioOutputLevel", 50], ["ChannelAudio", 0]
    ]

    function indexOfDevice(list, device) {
        var i = list.indexOf(device)
        return i >= 0 ? i : list.indexOf(device + " ")
    }
    function sameDevice(a, b) { return String(a).trim() !== "" && String(a).trim() === String(b).trim() }
    function levelOf(value, current) {
        var n = Number(value)
        return value !== undefined && String(value) !== "" && isFinite(n) ? Math.round(n) : current
    }

    function restartAudio() {
        backend_stub.stop_operator_audio()
        backend_stub.start_operator_audio()
    }

    function enableChanged(on) {
        soundEffects = on
        configStore("SoundEffects", on ? 1 : 0)
        if (on) {
            backend_stub.start_operator_audio()
            return
        }
        backend_stub.stop_operator_audio()
        channelAudioBox.checked = false
        channelAudioChanged(false)
    }
    function channelAudioChanged(on) {
        channelAudio = on
        backend_stub.setChannelAudio(on)
        configStore("ChannelAudio", on ? 1 : 0)
    }
    function outputChosen(device) {
        if (sameDevice(device, modemOutputDevice)) {
            outputCombo.currentIndex = -1
            problemDialog.open()
            return
        }
        backend_stub.set_operator_output_device(device, 8000)
        restartAudio()
        configStore("UIAudioOutputDevice", device)
    }
    function inputChosen(device) {
        if (sameDevice(device, modemInputDevice)) {
            inputCombo.currentIndex = -1
            problemDialog.open()
            return
        }
        backend_stub.set_operator_input_device(device, 8000)
        restartAudio()
        configStore("UIAudioInputDevice", device)
    }

    Component.onCompleted: {
        var stored = {}
        var keys = ["SoundEffects", "UIAudioOutputDevice", "UIAudioInputDevice", "UIAudioOutputLevel",
                    "UIAudioEffectsLevel", "UIAudioInputLevel", "ChannelAudio"]
        openConfigDb().transaction(function(tx) {
            tx.executeSql("CREATE TABLE IF NOT EXISTS SorvaneMessengerConfig(config_name TEXT UNIQUE, config_value INTEGER)")
            for (var d = 0; d < storeDefaults.length; d++)
                tx.executeSql("INSERT OR IGNORE INTO SorvaneMessengerConfig VALUES(?, ?)", storeDefaults[d])
            for (var k = 0; k < keys.length; k++) {
                var rs = tx.executeSql("SELECT * FROM SorvaneMessengerConfig WHERE config_name = ?", [keys[k]])
                stored[keys[k]] = rs.rows.length > 0 ? rs.rows.item(0).config_value : undefined
            }
        })
        outputDevices = backend_stub.get_operator_devices()
        inputDevices = backend_stub.get_operator_input_devices()
        enableBox.checked = Number(stored["SoundEffects"]) === 1
        channelAudioBox.checked = stored["ChannelAudio"] !== undefined && Number(stored["ChannelAudio"]) !== 0
        outputCombo.currentIndex = indexOfDevice(outputDevices, String(stored["UIAudioOutputDevice"]))
        inputCombo.currentIndex = indexOfDevice(inputDevices, String(stored["UIAudioInputDevice"]))
        outputLevel.value = levelOf(stored["UIAudioOutputLevel"], outputLevel.value)
        effectsLevel.value = levelOf(stored["UIAudioEffectsLevel"], effectsLevel.value)
        inputLevel.value = levelOf(stored["UIAudioInputLevel"], inputLevel.value)
        if (enableBox.checked)
            backend_stub.start_operator_audio()
    }

    Dialog {
        id: problemDialog
        objectName: "operatorProblemDialog"
        title: "Settings Problem"
        anchors.centerIn: Overlay.overlay
        width: 320
        modal: true
        standardButtons: Dialog.Ok
        Label { text: "Operator and TX outputs must use\ndifferent devices!" }
    }

    ColumnLayout {
        anchors.fill: parent
        CheckBox {
            id: enableBox
            objectName: "operatorEnableBox"
            text: "Enable"
            onToggled: operatorAudio.enableChanged(checked)
        }
        ColumnLayout {
            enabled: enableBox.checked
            Label { text: "Output Device"; color: foregroundColor }
            ComboBox {
                id: outputCombo
                objectName: "operatorOutputCombo"
                model: operatorAudio.outputDevices
                currentIndex: -1
                Layout.fillWidth: true
                onActivated: operatorAudio.outputChosen(currentText)
            }
            Label { text: "Input Device"; color: foregroundColor }
            ComboBox {
                id: inputCombo
                objectName: "operatorInputCombo"
                model: operatorAudio.inputDevices
                currentIndex: -1
                Layout.fillWidth: true
                onActivated: operatorAudio.inputChosen(currentText)
            }
            Label { text: "Input Level"; color: foregroundColor }
            SpinBox {
                id: inputLevel
                objectName: "operatorInputLevel"
                from: 0; to: 500; stepSize: 10; value: 50
                editable: true
                onValueModified: {
                    backend_stub.set_operator_mic_level(value / 100)
                    configStore("UIAudioInputLevel", value)
                }
            }
            Label { text: "Output Level"; color: foregroundColor }
            SpinBox {
                id: outputLevel
                objectName: "operatorOutputLevel"
                from: 0; to: 100; stepSize: 10; value: 50
                editable: true
                onValueModified: {
                    backend_stub.set_operator_channel_level(value / 100)
                    channelAudioVolume = value
                    configStore("UIAudioOutputLevel", value)
                }
            }
            Label { text: "Alert and Beep Volume"; color: foregroundColor }
            SpinBox {
                id: effectsLevel
                objectName: "operatorEffectsLevel"
                from: 0; to: 100; stepSize: 10; value: 50
                editable: true
                onValueModified: {
                    backend_stub.set_operator_beep_level(value / 100)
                    configStore("UIAudioEffectsLevel", value)
                }
            }
            CheckBox {
                id: channelAudioBox
                objectName: "channelAudioBox"
                text: "Channel Audio"
                onToggled: operatorAudio.channelAudioChanged(checked)
            }
        }
    }
}
