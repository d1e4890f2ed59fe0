import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The operator audio controls an operator keeps open beside the radio:
// hearing the receiver through the computer (channel audio, its level, the
// operator's own mute and the radio's user mute), the microphone and alert
// levels, the headset and microphone devices, and push-to-talk. It shows
// and changes the window's one copy of the operator audio (operatorAudio),
// the same the settings page shows. While it is shown it keeps the
// operator's stream open; a device the stream cannot open is refused with
// the audio system's reason and the stored one stays.
//
// Push-to-talk follows the call pages' rule: only inside a link on a
// channel that permits voice, and never left keyed when the link ends, the
// channel forbids voice or the window goes.
Item {
    id: controls
    objectName: "audioQuickControl"

    // Host properties of the push-to-talk button.
    property bool keyed: false
    readonly property bool canTalk: isLinked && voicePermitted

    function open() {
        backend_stub.initCliCmds()
        // The modem's devices, which the operator audio must keep off.
        backend_stub.getSetting("audioInputDevice")
        backend_stub.getSetting("audioOutputDevice")
        operatorAudio.load()
        showStored()
        operatorAudio.holdStream()
        forceActiveFocus()
    }
    function close() {
        key(false)
        operatorAudio.releaseStream()
    }

    function key(on) {
        if (keyed === on)
            return
        keyed = on
        operatorAudio.talk(on)
    }
    onCanTalkChanged: if (!canTalk) key(false)
    Component.onDestruction: key(false)

    function chooseOutput(device) {
        var refused = operatorAudio.chooseDevice(true, device, operatorAudio.modemOutputDevice)
        if (refused !== "")
            operatorAudio.problem = refused.replace("\n", " ")
        showStored()
    }
    function chooseInput(device) {
        var refused = operatorAudio.chooseDevice(false, device, operatorAudio.modemInputDevice)
        if (refused !== "")
            operatorAudio.problem = refused.replace("\n", " ")
        showStored()
    }

    // A control the operator moved follows the stored value again: the same
    // one when it was taken, the old one when it was refused.
    function showStored() {
        channelAudioSwitch.checked = Qt.binding(function() { return channelAudio })
        muteButton.checked = Qt.binding(function() { return operatorAudio.channelMuted })
        muteDisabledSwitch.checked = Qt.binding(function() { return userMuteDisabled })
        channelLevel.value = Qt.binding(function() { return channelAudioVolume })
        micLevel.value = Qt.binding(function() { return operatorAudio.inputLevel })
        alertLevel.value = Qt.binding(function() { return operatorAudio.effectsLevel })
        outputCombo.currentIndex = Qt.binding(function() {
            return operatorAudio.indexOfDevice(operatorAudio.outputDevices, operatorAudio.outputDevice)
        })
        inputCombo.currentIndex = Qt.binding(function() {
            return operatorAudio.indexOfDevice(operatorAudio.inputDevices, operatorAudio.inputDevice)
        })
    }

    // A level slider moves its knob freely while held and commits one value
    // when let go (or at once for a key or the wheel); that value is the one
    // stored and sent, never the one the knob left.
    function commitLevel(slider, store) {
        if (slider.pressed)
            return
        store(Math.round(slider.value))
        showStored()
    }
    // What the label beside a slider reads: the knob's value while it is
    // held, the stored one otherwise.
    function levelText(slider, stored) {
        return (slider.pressed ? Math.round(slider.valueAt(slider.position)) : stored) + " %"
    }

    Keys.onPressed: main_window.handleKeys(event)

    Rectangle {
        anchors.fill: parent
        color: backgroundColor
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 2

        RowLayout {
            Layout.fillWidth: true
            Switch {
                id: channelAudioSwitch
                objectName: "channelAudioSwitch"
                text: "Channel Audio"
                ToolTip.visible: hovered
                ToolTip.delay: 1000
                ToolTip.text: "Hear the receiver through this computer"
                onToggled: {
                    operatorAudio.setChannelAudio(checked)
                    controls.showStored()
                }
            }
            Button {
                id: muteButton
                objectName: "muteButton"
                text: checked ? "Muted" : "Mute"
                checkable: true
                ToolTip.visible: hovered
                ToolTip.delay: 1000
                ToolTip.text: "Silence the channel audio until pressed again"
                onToggled: {
                    operatorAudio.setChannelMuted(checked)
                    controls.showStored()
                }
            }
            Switch {
                id: muteDisabledSwitch
                objectName: "muteDisabledSwitch"
                text: "Mute Disabled"
                ToolTip.visible: hovered
                ToolTip.delay: 1000
                ToolTip.text: "Keep the radio's audio open while scanning or squelched"
                onToggled: {
                    operatorAudio.setMuteDisabled(checked)
                    controls.showStored()
                }
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 3
            columnSpacing: 8
            rowSpacing: 0

            Label { text: "Channel"; color: foregroundColor }
            Slider {
                id: channelLevel
                objectName: "channelLevelSlider"
                from: 0; to: 100; stepSize: 5
                live: false
                Layout.fillWidth: true
                onMoved: controls.commitLevel(channelLevel, operatorAudio.setChannelLevel)
                onPressedChanged: controls.commitLevel(channelLevel, operatorAudio.setChannelLevel)
            }
            Label { objectName: "channelLevelText"; text: controls.levelText(channelLevel, channelAudioVolume); color: foregroundColor; Layout.minimumWidth: 48 }

            Label { text: "Microphone"; color: foregroundColor }
            Slider {
                id: micLevel
                objectName: "micLevelSlider"
                from: 0; to: 500; stepSize: 10
                live: false
                Layout.fillWidth: true
                onMoved: controls.commitLevel(micLevel, operatorAudio.setMicLevel)
                onPressedChanged: controls.commitLevel(micLevel, operatorAudio.setMicLevel)
            }
            Label { objectName: "micLevelText"; text: controls.levelText(micLevel, operatorAudio.inputLevel); color: foregroundColor }

            Label { text: "Alerts"; color: foregroundColor }
            Slider {
                id: alertLevel
                objectName: "alertLevelSlider"
                from: 0; to: 100; stepSize: 5
                live: false
                Layout.fillWidth: true
                onMoved: controls.commitLevel(alertLevel, operatorAudio.setEffectsLevel)
                onPressedChanged: controls.commitLevel(alertLevel, operatorAudio.setEffectsLevel)
            }
            Label { objectName: "alertLevelText"; text: controls.levelText(alertLevel, operatorAudio.effectsLevel); color: foregroundColor }
        }

        RowLayout {
            Layout.fillWidth: true
            Label { text: "Out"; color: foregroundColor }
            DeviceComboBox {
                id: outputCombo
                objectName: "outputDeviceCombo"
                model: operatorAudio.outputDevices
                absentText: operatorAudio.missingText(operatorAudio.outputDevice)
                Layout.fillWidth: true
                onActivated: controls.chooseOutput(currentText)
            }
            Label { text: "In"; color: foregroundColor }
            DeviceComboBox {
                id: inputCombo
                objectName: "inputDeviceCombo"
                model: operatorAudio.inputDevices
                absentText: operatorAudio.missingText(operatorAudio.inputDevice)
                Layout.fillWidth: true
                onActivated: controls.chooseInput(currentText)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            PttButton {
                objectName: "audioPttButton"
                host: controls
                Layout.preferredWidth: 160
                Layout.preferredHeight: 40
            }
            Label {
                objectName: "audioStatus"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                text: operatorAudio.problem !== "" ? operatorAudio.problem
                      : !operatorAudio.usable(true, operatorAudio.outputDevice) ? "Choose the output device."
                      : !operatorAudio.streamOpen ? "Operator audio is not open."
                      : ""
                color: operatorAudio.problem !== "" ? "#d50000" : foregroundColor
            }
        }
    }
}
