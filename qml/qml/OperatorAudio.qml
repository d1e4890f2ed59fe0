import QtQuick 2.12

// The operator's own audio, one copy for the whole window: the headset or
// speakers and the microphone, their levels, channel audio, the operator's
// mute and the radio's user mute. The settings page's group and the audio
// controls window both show and change it through here, so the two never
// disagree. Every value lives in the configuration store, where the
// start-up loading reads it; a value is shown as the operator's only once
// the store took it, and a device only once the stream opened on it.
QtObject {
    id: operatorAudio

    // What the operator audio offers (unusable "NO" / "NI" entries are left
    // out by the bridge).
    property var outputDevices: []
    property var inputDevices: []
    // As stored.
    property string outputDevice: "None"
    property string inputDevice: "None"
    property int inputLevel: 50
    property int effectsLevel: 50
    // The operator's own mute of the channel audio. It is not stored: every
    // start (and every new engine link) begins unmuted.
    property bool channelMuted: false

    // How the stream stands, as the bridge last reported it.
    property bool streamOpen: false
    // Why the last change did not take, for the operator; "" when it did.
    property string problem: ""
    // The audio controls window keeps the stream open while it is shown,
    // also when the operator audio is not enabled on the settings page.
    property bool heldByControls: false
    readonly property bool streamWanted: soundEffects || heldByControls

    // The modem's devices as the engine last named them, so that the
    // operator audio keeps off them.
    property string modemInputDevice: ""
    property string modemOutputDevice: ""

    // A device choice waiting for the stream's answer: {output, device,
    // previous}.
    property var pendingChoice: null

    readonly property string sameDeviceProblem: "Operator and TX outputs must use\ndifferent devices!"
    readonly property var storeDefaults: [
        ["SoundEffects", 1], ["UIAudioOutputDevice", "None"], ["UIAudioInputDevice", "None"],
        ["UIAudioEffectsLevel", 50], ["UIAudioOutputLevel", 50], ["UIAudioInputLevel", 50],
        ["UIAudioMuteDisabled", 0], ["ChannelAudio", 0]
    ]

    // The entry of `list` naming `device`; the lists may carry a trailing
    // blank that the stored name lacks.
    function indexOfDevice(list, device) {
        var i = list.indexOf(device)
        return i >= 0 ? i : list.indexOf(device + " ")
    }
    function sameDevice(a, b) { return String(a).trim() !== "" && String(a).trim() === String(b).trim() }
    function levelOf(value, current) {
        var n = Number(value)
        return value !== undefined && value !== null && String(value) !== "" && isFinite(n) ? Math.round(n) : current
    }
    function isNonZero(value) {
        var n = Number(value)
        return value !== undefined && value !== null && String(value) !== "" && isFinite(n) && n !== 0
    }
    // Whether a stored device can be opened here: one of the lists' entries.
    function usable(output, device) {
        return indexOfDevice(output ? outputDevices : inputDevices, device) >= 0
    }
    function notChosen(device) {
        var name = String(device)
        return name === "" || name === "None" || name === "--"
    }
    // What a device box shows when the stored device is not in its list.
    function missingText(device) {
        return notChosen(device) ? "Not set" : String(device) + " (unusable)"
    }

    // Reads the stored values (seeding the defaults of an empty store) and
    // asks for the device lists. Nothing is sent to the operator audio: the
    // start-up loading already gave it these values.
    function load() {
        var stored = {}
        configDb().transaction(function(tx) {
            for (var d = 0; d < storeDefaults.length; d++)
                tx.executeSql("INSERT OR IGNORE INTO SorvaneMessengerConfig VALUES(?, ?)", storeDefaults[d])
            for (var k = 0; k < storeDefaults.length; k++) {
                var key = storeDefaults[k][0]
                var rs = tx.executeSql("SELECT * FROM SorvaneMessengerConfig WHERE config_name = ?", [key])
                stored[key] = rs.rows.length > 0 ? rs.rows.item(0).config_value : undefined
            }
        })
        refreshDevices()
        outputDevice = String(stored["UIAudioOutputDevice"])
        inputDevice = String(stored["UIAudioInputDevice"])
        inputLevel = levelOf(stored["UIAudioInputLevel"], inputLevel)
        effectsLevel = levelOf(stored["UIAudioEffectsLevel"], effectsLevel)
        channelAudioVolume = levelOf(stored["UIAudioOutputLevel"], channelAudioVolume)
        channelAudio = isNonZero(stored["ChannelAudio"])
        soundEffects = Number(stored["SoundEffects"]) === 1
        userMuteDisabled = isNonZero(stored["UIAudioMuteDisabled"])
    }
    // "Default" is always offered: the operator audio opens PortAudio's
    // default device by that name, which no device list carries.
    function refreshDevices() {
        outputDevices = withDefault(backend_stub.get_operator_devices())
        inputDevices = withDefault(backend_stub.get_operator_input_devices())
    }
    function withDefault(list) {
        var devices = []
        for (var i = 0; list && i < list.length; i++)
            devices.push(String(list[i]))
        if (devices.indexOf("Default") < 0)
            devices.push("Default")
        return devices
    }

    // Stores [key, value] rows all together; false, with the store's reason
    // as the problem, when the store refused them.
    function storeRows(rows) {
        try {
            configDb().transaction(function(tx) {
                for (var i = 0; i < rows.length; i++)
                    tx.executeSql("REPLACE INTO SorvaneMessengerConfig VALUES(?, ?)", rows[i])
            })
            return true
        } catch (error) {
            problem = "Not saved: " + error.message
            return false
        }
    }
    function store(key, value) { return storeRows([[key, value]]) }

    // ---- levels and switches ----

    function setChannelLevel(percent) {
        problem = ""
        if (!store("UIAudioOutputLevel", percent))
            return
        channelAudioVolume = percent
        backend_stub.set_operator_channel_level(percent / 100)
    }
    function setMicLevel(percent) {
        problem = ""
        if (!store("UIAudioInputLevel", percent))
            return
        inputLevel = percent
        backend_stub.set_operator_mic_level(percent / 100)
    }
    function setEffectsLevel(percent) {
        problem = ""
        if (!store("UIAudioEffectsLevel", percent))
            return
        effectsLevel = percent
        backend_stub.set_operator_beep_level(percent / 100)
    }
    function setChannelAudio(on) {
        problem = ""
        if (!store("ChannelAudio", on ? 1 : 0))
            return
        channelAudio = on
        backend_stub.setChannelAudio(on)
    }
    // The settings page's switch of the whole operator audio: off also
    // ends channel audio.
    function setEnabled(on) {
        problem = ""
        if (!store("SoundEffects", on ? 1 : 0))
            return
        soundEffects = on
        if (on) {
            backend_stub.start_operator_audio()
            return
        }
        if (!heldByControls)
            backend_stub.stop_operator_audio()
        setChannelAudio(false)
    }

    // ---- mutes ----

    function setChannelMuted(on) {
        channelMuted = on
        backend_stub.set_operator_channel_mute(on)
    }
    // The squelch and the link open the channel audio again, but not past
    // the operator's own mute.
    function unmuteChannel() {
        if (!channelMuted)
            backend_stub.set_operator_channel_mute(false)
    }
    // The radio's user mute: while disabled the radio keeps its audio open
    // (squelch open) and scanning or a closed squelch no longer mute the
    // channel audio.
    function applyMuteDisabled(on) {
        userMuteDisabled = on
        backend_stub.setMuteDisabled(on)
        if (!on)
            return
        sql = "O"
        backend_stub.changeSql("O")
        if (channelAudio)
            unmuteChannel()
    }
    function setMuteDisabled(on) {
        problem = ""
        if (store("UIAudioMuteDisabled", on ? 1 : 0))
            applyMuteDisabled(on)
    }

    // The operator's push-to-talk: the bridge mutes the channel audio while
    // it is held and unmutes it on release, which the operator's own mute
    // outlasts.
    function talk(on) {
        backend_stub.operatorPtt(on)
        if (!on && channelMuted)
            backend_stub.set_operator_channel_mute(true)
    }

    // ---- devices ----

    // Tries the stream on `device`; the choice is stored once the stream
    // opened on it (onOperatorAudioOpen). Returns why it was refused without
    // trying, or "".
    function chooseDevice(output, device, modemDevice) {
        problem = ""
        if (sameDevice(device, modemDevice))
            return sameDeviceProblem
        var choice = { output: output, device: device, previous: output ? outputDevice : inputDevice,
                       defaultInput: false }
        sendDevice(output, device)
        // The stream opens both ways: an output chosen before any microphone
        // takes the default one with it.
        if (output && notChosen(inputDevice) && usable(false, "Default")) {
            choice.defaultInput = true
            sendDevice(false, "Default")
        }
        backend_stub.stop_operator_audio()
        pendingChoice = choice
        backend_stub.start_operator_audio()
        return ""
    }
    function sendDevice(output, device) {
        if (output)
            backend_stub.set_operator_output_device(device, 8000)
        else
            backend_stub.set_operator_input_device(device, 8000)
    }
    function streamReported(open, reason) {
        streamOpen = open
        var choice = pendingChoice
        pendingChoice = null
        if (choice === null) {
            if (reason !== "")
                problem = reason
            return
        }
        var rows = [[choice.output ? "UIAudioOutputDevice" : "UIAudioInputDevice", choice.device]]
        if (choice.defaultInput)
            rows.push(["UIAudioInputDevice", "Default"])
        if (reason === "" && storeRows(rows)) {
            if (choice.output)
                outputDevice = choice.device
            else
                inputDevice = choice.device
            if (choice.defaultInput)
                inputDevice = "Default"
            if (!streamWanted)
                backend_stub.stop_operator_audio()
            return
        }
        if (reason !== "")
            problem = reason
        // Back on the devices that are stored.
        sendDevice(choice.output, choice.previous)
        if (choice.defaultInput)
            sendDevice(false, inputDevice)
        if (open)
            backend_stub.stop_operator_audio()
        if (streamWanted) {
            var shown = problem
            backend_stub.start_operator_audio()
            problem = shown
        }
    }

    // ---- the audio controls window ----

    function holdStream() {
        heldByControls = true
        if (!streamOpen)
            backend_stub.start_operator_audio()
    }
    function releaseStream() {
        heldByControls = false
        if (!soundEffects && streamOpen)
            backend_stub.stop_operator_audio()
    }

    property Connections bridgeConnections: Connections {
        target: backend_stub
        function onOperatorAudioOpen(open, reason) { operatorAudio.streamReported(open, reason) }
        function onSettingsDbGetSetting(config_name, config_value) {
            if (config_value === undefined || config_value === null || String(config_value) === "")
                return
            if (String(config_name) === "audioInputDevice")
                operatorAudio.modemInputDevice = String(config_value)
            else if (String(config_name) === "audioOutputDevice")
                operatorAudio.modemOutputDevice = String(config_value)
        }
    }
}
