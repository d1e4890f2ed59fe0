import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The operator's own audio on the settings page: alert sounds and channel
// audio on the operator's headset or speakers, and the microphone. The
// values are the window's one copy (operatorAudio), which the audio
// controls window shows too; stored values fill the controls without being
// sent again, and a control that the store or the stream refused shows the
// stored value again.
GroupBox {
    id: group
    objectName: "operatorAudioGroup"
    title: "Operator Interface Audio"

    // What the modem audio uses, to keep the two apart.
    property string modemInputDevice: ""
    property string modemOutputDevice: ""
    readonly property string outputDevice: operatorAudio.outputDevice

    function outputChosen(device) {
        if (operatorAudio.chooseDevice(true, device, modemOutputDevice) !== "")
            problemDialog.open()
        showStored()
    }
    function inputChosen(device) {
        if (operatorAudio.chooseDevice(false, device, modemInputDevice) !== "")
            problemDialog.open()
        showStored()
    }

    // A control the operator moved follows the stored value again: the same
    // one when it was taken, the old one when it was refused.
    function showStored() {
        enableBox.checked = Qt.binding(function() { return soundEffects })
        channelAudioBox.checked = Qt.binding(function() { return channelAudio })
        outputCombo.currentIndex = Qt.binding(function() {
            return operatorAudio.indexOfDevice(operatorAudio.outputDevices, operatorAudio.outputDevice)
        })
        inputCombo.currentIndex = Qt.binding(function() {
            return operatorAudio.indexOfDevice(operatorAudio.inputDevices, operatorAudio.inputDevice)
        })
        inputLevel.value = Qt.binding(function() { return operatorAudio.inputLevel })
        outputLevel.value = Qt.binding(function() { return channelAudioVolume })
        effectsLevel.value = Qt.binding(function() { return operatorAudio.effectsLevel })
    }

    Component.onCompleted: {
        operatorAudio.load()
        showStored()
        if (soundEffects)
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
        Label { text: operatorAudio.sameDeviceProblem }
    }

    ColumnLayout {
        anchors.fill: parent
        CheckBox {
            id: enableBox
            objectName: "operatorEnableBox"
            text: "Enable"
            onToggled: {
                operatorAudio.setEnabled(checked)
                group.showStored()
            }
        }
        ColumnLayout {
            enabled: soundEffects
            Label { text: "Output Device"; color: foregroundColor }
            DeviceComboBox {
                id: outputCombo
                objectName: "operatorOutputCombo"
                model: operatorAudio.outputDevices
                Layout.fillWidth: true
                onActivated: group.outputChosen(currentText)
            }
            Label { text: "Input Device"; color: foregroundColor }
            DeviceComboBox {
                id: inputCombo
                objectName: "operatorInputCombo"
                model: operatorAudio.inputDevices
                Layout.fillWidth: true
                onActivated: group.inputChosen(currentText)
            }
            Label {
                objectName: "operatorAudioProblem"
                visible: text !== ""
                text: operatorAudio.problem
                color: "#d50000"
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label { text: "Input Level"; color: foregroundColor }
            SpinBox {
                id: inputLevel
                objectName: "operatorInputLevel"
                from: 0; to: 500; stepSize: 10
                editable: true
                onValueModified: {
                    operatorAudio.setMicLevel(value)
                    group.showStored()
                }
            }
            Label { text: "Output Level"; color: foregroundColor }
            SpinBox {
                id: outputLevel
                objectName: "operatorOutputLevel"
                from: 0; to: 100; stepSize: 10
                editable: true
                onValueModified: {
                    operatorAudio.setChannelLevel(value)
                    group.showStored()
                }
            }
            Label { text: "Alert and Beep Volume"; color: foregroundColor }
            SpinBox {
                id: effectsLevel
                objectName: "operatorEffectsLevel"
                from: 0; to: 100; stepSize: 10
                editable: true
                onValueModified: {
                    operatorAudio.setEffectsLevel(value)
                    group.showStored()
                }
            }
            CheckBox {
                id: channelAudioBox
                objectName: "channelAudioBox"
                text: "Channel Audio"
                onToggled: {
                    operatorAudio.setChannelAudio(checked)
                    group.showStored()
                }
            }
        }
    }
}
