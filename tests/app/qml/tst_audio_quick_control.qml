import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The operator audio controls window (Ctrl+A) with the fake bridge: what it
// shows on opening, what each control sends and stores, the mutes, the
// push-to-talk's releases and a device the stream cannot open.
TestCase {
    id: test
    name: "AudioQuickControl"
    when: windowShown

    property var main: null
    property var app: null
    property var window: null
    property var controls: null

    function init() {
        bridgeSpy.answer("fullScreen", false)
        bridgeSpy.answer("get_operator_devices", ["Speakers", "USB Codec ", "Default"])
        bridgeSpy.answer("get_operator_input_devices", ["Headset Mic", "USB Codec ", "Default"])
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        app = findChild(main, "appWindow")
        window = findChild(main, "audioControlsWindow")
        controls = findChild(window, "audioQuickControl")
        verify(app && window && controls)
        tryVerify(function() { return bridgeSpy.count("openCtrlConnection") > 0 }, 5000)
        main.configDb().transaction(function(tx) { tx.executeSql("DELETE FROM SorvaneMessengerConfig") })
        bridgeSpy.clear()
    }
    function cleanup() {
        window.close()
        main.configDb().transaction(function(tx) { tx.executeSql("DROP TRIGGER IF EXISTS refuse") })
        main.destroy()
        main = null
    }

    function storeAll(values) {
        for (var key in values)
            main.configStore(key, values[key])
    }
    function showWindow() {
        var event = { key: Qt.Key_A, modifiers: Qt.ControlModifier, accepted: false }
        app.handleKeys(event)
        verify(event.accepted)
        verify(window.visible)
    }
    function child(name) {
        var found = findChild(controls, name)
        verify(found !== null, "no " + name)
        return found
    }
    function slide(name, value) {
        var slider = child(name)
        slider.value = value
        slider.moved()
    }
    function flip(name) {
        var control = child(name)
        control.toggle()
        control.toggled()
    }
    function choose(name, text) {
        var combo = child(name)
        combo.currentIndex = combo.find(text)
        verify(combo.currentIndex >= 0, text)
        combo.activated(combo.currentIndex)
    }
    function stored(key) { return String(main.configRead(key)) }

    function test_opening_shows_the_stored_values_without_sending_them() {
        storeAll({ UIAudioOutputDevice: "USB Codec", UIAudioInputDevice: "Headset Mic",
                   UIAudioOutputLevel: 70, UIAudioInputLevel: 150, UIAudioEffectsLevel: 30,
                   ChannelAudio: 1, UIAudioMuteDisabled: 1, SoundEffects: 0 })
        showWindow()
        compare(bridgeSpy.names(), ["initCliCmds", "getSetting", "getSetting", "get_operator_devices",
                                    "get_operator_input_devices", "start_operator_audio"])
        compare(bridgeSpy.callsOf("getSetting"), [["audioInputDevice"], ["audioOutputDevice"]])
        compare(child("outputDeviceCombo").currentText, "USB Codec ")
        compare(child("inputDeviceCombo").currentText, "Headset Mic")
        compare(child("outputDeviceCombo").count, 3)
        compare(child("inputDeviceCombo").textAt(2), "Default")
        compare(child("channelLevelSlider").value, 70)
        compare(child("micLevelSlider").value, 150)
        compare(child("alertLevelSlider").value, 30)
        compare(child("channelAudioSwitch").checked, true)
        compare(child("muteDisabledSwitch").checked, true)
        compare(child("muteButton").checked, false)
        compare(main.channelAudioVolume, 70)
    }

    function test_default_is_offered_once() {
        bridgeSpy.answer("get_operator_devices", ["Speakers"])
        showWindow()
        compare(child("outputDeviceCombo").model, ["Speakers", "Default"])
        compare(child("inputDeviceCombo").model, ["Headset Mic", "USB Codec ", "Default"])
    }

    // The device the program takes by default ("Default") and the sound
    // system's own default device ("default") are named apart in the list
    // and when chosen; each is chosen and stored by its own name.
    function test_the_two_default_devices_are_named_apart() {
        storeAll({ UIAudioOutputDevice: "Speakers", UIAudioInputDevice: "Headset Mic", SoundEffects: 1 })
        bridgeSpy.answer("get_operator_devices", ["default", "Speakers"])
        showWindow()
        var combo = child("outputDeviceCombo")
        compare(combo.model, ["default", "Speakers", "Default"])
        combo.popup.open()
        tryVerify(function() { return combo.popup.opened })
        var list = combo.popup.contentItem
        list.forceLayout()
        var shown = []
        for (var i = 0; i < combo.count; i++)
            shown.push(list.itemAtIndex(i).text)
        compare(shown, ["default (the sound system's)", "Speakers", "Default (the program's choice)"])
        combo.popup.close()
        bridgeSpy.clear()
        choose("outputDeviceCombo", "Default")
        compare(bridgeSpy.callsOf("set_operator_output_device"), [["Default", 8000]])
        verify(bridgeSpy.raise("operatorAudioOpen", [true, ""]))
        compare(stored("UIAudioOutputDevice"), "Default")
        compare(combo.displayText, "Default (the program's choice)")
        choose("outputDeviceCombo", "default")
        verify(bridgeSpy.raise("operatorAudioOpen", [true, ""]))
        compare(stored("UIAudioOutputDevice"), "default")
        compare(combo.displayText, "default (the sound system's)")
        compare(combo.currentText, "default")
    }

    function test_a_stored_device_that_is_not_offered_shows_as_unusable_data() {
        return [
            { tag: "no output channels", output: "NO", input: "NI", shownOutput: "NO (unusable)",
              shownInput: "NI (unusable)" },
            { tag: "unplugged", output: "Old Headset", input: "Old Headset",
              shownOutput: "Old Headset (unusable)", shownInput: "Old Headset (unusable)" },
            { tag: "never chosen", output: "None", input: "None", shownOutput: "Not set", shownInput: "Not set" },
        ]
    }
    function test_a_stored_device_that_is_not_offered_shows_as_unusable(data) {
        storeAll({ UIAudioOutputDevice: data.output, UIAudioInputDevice: data.input })
        showWindow()
        compare(child("outputDeviceCombo").currentIndex, -1)
        compare(child("outputDeviceCombo").displayText, data.shownOutput)
        compare(child("inputDeviceCombo").displayText, data.shownInput)
        compare(child("audioStatus").text, "Choose the output device.")
    }

    // Each control: one request with the value, the value stored where the
    // start-up loading reads it.
    function test_each_control_sends_once_and_stores_data() {
        return [
            { tag: "channel level", act: function() { slide("channelLevelSlider", 25) },
              call: "set_operator_channel_level", args: [0.25], key: "UIAudioOutputLevel", value: "25" },
            { tag: "microphone level", act: function() { slide("micLevelSlider", 250) },
              call: "set_operator_mic_level", args: [2.5], key: "UIAudioInputLevel", value: "250" },
            { tag: "alert level", act: function() { slide("alertLevelSlider", 75) },
              call: "set_operator_beep_level", args: [0.75], key: "UIAudioEffectsLevel", value: "75" },
            { tag: "channel audio", act: function() { flip("channelAudioSwitch") },
              call: "setChannelAudio", args: [true], key: "ChannelAudio", value: "1" },
            { tag: "mute disabled", act: function() { flip("muteDisabledSwitch") },
              call: "setMuteDisabled", args: [true], key: "UIAudioMuteDisabled", value: "1" },
        ]
    }
    function test_each_control_sends_once_and_stores(data) {
        showWindow()
        bridgeSpy.clear()
        data.act()
        compare(bridgeSpy.callsOf(data.call), [data.args])
        compare(stored(data.key), data.value)
    }

    // The pointer, not a value written from the test: a drag and a click on
    // the track each store where the knob was left, and the label says so.
    function test_a_slider_stores_where_the_operator_left_it_data() {
        return [
            { tag: "channel drag", slider: "channelLevelSlider", key: "UIAudioOutputLevel",
              call: "set_operator_channel_level", drag: true, to: 100 },
            { tag: "channel click", slider: "channelLevelSlider", key: "UIAudioOutputLevel",
              call: "set_operator_channel_level", drag: false, to: 100 },
            { tag: "microphone drag", slider: "micLevelSlider", key: "UIAudioInputLevel",
              call: "set_operator_mic_level", drag: true, to: 500 },
            { tag: "alerts click", slider: "alertLevelSlider", key: "UIAudioEffectsLevel",
              call: "set_operator_beep_level", drag: false, to: 100 },
        ]
    }
    function test_a_slider_stores_where_the_operator_left_it(data) {
        storeAll({ UIAudioOutputLevel: 50, UIAudioInputLevel: 250, UIAudioEffectsLevel: 50 })
        showWindow()
        var slider = child(data.slider)
        tryVerify(function() { return slider.width > 100 })
        bridgeSpy.clear()
        var y = slider.height / 2
        // The knob's centre travels the track less the knob's own width.
        var left = slider.leftPadding + slider.handle.width / 2
        var span = slider.availableWidth - slider.handle.width
        var target = left + span * 0.8
        if (data.drag) {
            var start = left + span * slider.visualPosition
            mousePress(slider, start, y)
            for (var x = start; x < target; x += 5)
                mouseMove(slider, x, y)
            mouseMove(slider, target, y)
            compare(child(data.slider.replace("Slider", "Text")).text,
                    Math.round(data.to * 0.8) + " %", "the label follows the held knob")
            mouseRelease(slider, target, y)
        } else {
            mouseClick(slider, target, y)
        }
        var expected = Math.round(data.to * 0.8)
        compare(slider.value, expected)
        compare(stored(data.key), String(expected))
        compare(child(data.slider.replace("Slider", "Text")).text, expected + " %")
        var calls = bridgeSpy.callsOf(data.call)
        verify(calls.length >= 1)
        fuzzyCompare(calls[calls.length - 1][0], expected / 100, 1e-6)
        // Nothing but the final value was ever sent.
        for (var i = 0; i < calls.length; ++i)
            fuzzyCompare(calls[i][0], expected / 100, 1e-6)
    }

    function test_levels_and_switches_are_those_of_the_start_up_loading() {
        showWindow()
        slide("channelLevelSlider", 25)
        slide("micLevelSlider", 250)
        flip("channelAudioSwitch")
        flip("muteDisabledSwitch")
        window.close()
        bridgeSpy.clear()
        app.initConfigs()
        compare(bridgeSpy.callsOf("set_operator_channel_level"), [[0.25]])
        compare(bridgeSpy.callsOf("set_operator_mic_level"), [[2.5]])
        compare(bridgeSpy.callsOf("setChannelAudio"), [[true]])
        compare(bridgeSpy.callsOf("setMuteDisabled"), [[true]])
        compare(main.channelAudioVolume, 25)
        verify(main.userMuteDisabled)
    }

    // The operator's mute holds until it is taken back: the squelch opening
    // or push-to-talk ending does not undo it.
    function test_the_operators_mute_holds_until_taken_back() {
        storeAll({ ChannelAudio: 1 })
        main.isLinked = true
        main.currentFreqVoicePermitted = true
        showWindow()
        bridgeSpy.clear()
        flip("muteButton")
        compare(bridgeSpy.callsOf("set_operator_channel_mute"), [[true]])
        verify(bridgeSpy.raise("squelchChanged", ["O"]))
        compare(bridgeSpy.callsOf("set_operator_channel_mute"), [[true]])
        var area = findChild(child("audioPttButton"), "pttArea")
        mousePress(area)
        mouseRelease(area)
        compare(bridgeSpy.callsOf("operatorPtt"), [[true], [false]])
        compare(bridgeSpy.callsOf("set_operator_channel_mute"), [[true], [true]])
        flip("muteButton")
        compare(bridgeSpy.callsOf("set_operator_channel_mute"), [[true], [true], [false]])
        verify(!child("muteButton").checked)
        verify(bridgeSpy.raise("squelchChanged", ["O"]))
        compare(bridgeSpy.callsOf("set_operator_channel_mute"), [[true], [true], [false], [false]])
    }

    function test_mute_disabled_round_trips() {
        storeAll({ ChannelAudio: 1 })
        showWindow()
        bridgeSpy.clear()
        flip("muteDisabledSwitch")
        compare(bridgeSpy.names(), ["setMuteDisabled", "changeSql", "set_operator_channel_mute"])
        compare(bridgeSpy.callsOf("changeSql"), [["O"]])
        compare(bridgeSpy.callsOf("set_operator_channel_mute"), [[false]])
        compare(main.sql, "O")
        // A closed squelch no longer mutes the channel audio.
        bridgeSpy.clear()
        verify(bridgeSpy.raise("squelchChanged", ["S"]))
        compare(bridgeSpy.callsOf("set_operator_channel_mute"), [])

        window.close()
        showWindow()
        verify(child("muteDisabledSwitch").checked)
        bridgeSpy.clear()
        flip("muteDisabledSwitch")
        compare(bridgeSpy.names(), ["setMuteDisabled"])
        compare(bridgeSpy.callsOf("setMuteDisabled"), [[false]])
        compare(stored("UIAudioMuteDisabled"), "0")
        verify(!main.userMuteDisabled)
        verify(bridgeSpy.raise("squelchChanged", ["S"]))
        compare(bridgeSpy.callsOf("set_operator_channel_mute"), [[true]])
        window.close()
        showWindow()
        verify(!child("muteDisabledSwitch").checked)
    }

    function test_push_to_talk_is_released_data() {
        return [
            { tag: "window closes", end: function() { window.close() } },
            { tag: "link ends", end: function() { verify(bridgeSpy.raise("notInLink", [7100000])) } },
            { tag: "link fails", end: function() { verify(bridgeSpy.raise("linkFailed", ["lost"])) } },
            { tag: "no voice on the channel", end: function() { main.currentFreqVoicePermitted = false } },
        ]
    }
    function test_push_to_talk_is_released(data) {
        main.isLinked = true
        main.currentFreqVoicePermitted = true
        showWindow()
        var area = findChild(child("audioPttButton"), "pttArea")
        verify(area.enabled)
        bridgeSpy.clear()
        mousePress(area)
        compare(bridgeSpy.callsOf("operatorPtt"), [[true]])
        data.end()
        compare(bridgeSpy.callsOf("operatorPtt"), [[true], [false]])
        verify(!controls.keyed)
    }

    function test_push_to_talk_needs_a_link_with_voice_data() {
        return [
            { tag: "no link", linked: false, voice: true, network: "VOICE1" },
            { tag: "the radio's channel is data-only", linked: true, voice: false, network: "UNLISTED" },
            { tag: "the link's network is data-only", linked: true, voice: true, network: "DATA1" },
        ]
    }
    function test_push_to_talk_needs_a_link_with_voice(data) {
        main.networkNames = ["VOICE1", "DATA1"]
        main.networkVoices = [true, false]
        main.linkCallNetwork = data.network
        main.isLinked = data.linked
        main.currentFreqVoicePermitted = data.voice
        showWindow()
        verify(!findChild(child("audioPttButton"), "pttArea").enabled)
        window.close()
        compare(bridgeSpy.callsOf("operatorPtt"), [])
    }

    // The stream the window opened for itself closes with it; the operator
    // audio enabled on the settings page keeps playing the alerts.
    function test_closing_leaves_an_enabled_operator_audio_running_data() {
        return [
            { tag: "enabled", effects: 1, stops: 0 },
            { tag: "not enabled", effects: 0, stops: 1 },
        ]
    }
    function test_closing_leaves_an_enabled_operator_audio_running(data) {
        storeAll({ SoundEffects: data.effects })
        showWindow()
        compare(bridgeSpy.count("start_operator_audio"), 1)
        verify(bridgeSpy.raise("operatorAudioOpen", [true, ""]))
        bridgeSpy.clear()
        window.close()
        compare(bridgeSpy.count("stop_operator_audio"), data.stops)
    }

    function test_a_device_is_stored_once_the_stream_opened_on_it() {
        storeAll({ UIAudioOutputDevice: "Speakers", UIAudioInputDevice: "Headset Mic", SoundEffects: 1 })
        showWindow()
        bridgeSpy.clear()
        choose("outputDeviceCombo", "USB Codec ")
        compare(bridgeSpy.names(), ["set_operator_output_device", "stop_operator_audio", "start_operator_audio"])
        compare(bridgeSpy.callsOf("set_operator_output_device"), [["USB Codec ", 8000]])
        compare(stored("UIAudioOutputDevice"), "Speakers")
        verify(bridgeSpy.raise("operatorAudioOpen", [true, ""]))
        compare(stored("UIAudioOutputDevice"), "USB Codec ")
        compare(child("outputDeviceCombo").currentText, "USB Codec ")
        compare(child("audioStatus").text, "")
        compare(findChild(main, "operatorAudio").outputDevice, "USB Codec ")
    }

    // The stream opens both ways: the first output chosen brings the default
    // microphone along, and both are stored once it opened.
    function test_an_output_chosen_before_any_microphone_takes_the_default_one_data() {
        return [
            { tag: "opens", open: true, reason: "", output: "USB Codec ", input: "Default" },
            { tag: "fails", open: false, reason: "Device unavailable", output: "None", input: "None" },
        ]
    }
    function test_an_output_chosen_before_any_microphone_takes_the_default_one(data) {
        showWindow()
        bridgeSpy.clear()
        choose("outputDeviceCombo", "USB Codec ")
        compare(bridgeSpy.callsOf("set_operator_input_device"), [["Default", 8000]])
        verify(bridgeSpy.raise("operatorAudioOpen", [data.open, data.reason]))
        compare(stored("UIAudioOutputDevice"), data.output)
        compare(stored("UIAudioInputDevice"), data.input)
        compare(bridgeSpy.callsOf("set_operator_input_device").pop(), [data.input, 8000])
    }

    function test_a_device_that_fails_to_open_gives_the_reason_and_keeps_the_old_one_data() {
        return [
            { tag: "output", combo: "outputDeviceCombo", slot: "set_operator_output_device",
              key: "UIAudioOutputDevice", old: "Speakers", chosen: "USB Codec " },
            { tag: "input", combo: "inputDeviceCombo", slot: "set_operator_input_device",
              key: "UIAudioInputDevice", old: "Headset Mic", chosen: "Default" },
        ]
    }
    function test_a_device_that_fails_to_open_gives_the_reason_and_keeps_the_old_one(data) {
        storeAll({ UIAudioOutputDevice: "Speakers", UIAudioInputDevice: "Headset Mic", SoundEffects: 1 })
        showWindow()
        bridgeSpy.clear()
        choose(data.combo, data.chosen)
        verify(bridgeSpy.raise("operatorAudioOpen", [false, "Device unavailable"]))
        compare(child("audioStatus").text, "Device unavailable")
        compare(stored(data.key), data.old)
        compare(child(data.combo).currentText, data.old)
        // The operator audio goes back to the stored device.
        compare(bridgeSpy.callsOf(data.slot), [[data.chosen, 8000], [data.old, 8000]])
        compare(bridgeSpy.names().slice(-2), [data.slot, "start_operator_audio"])
        verify(bridgeSpy.raise("operatorAudioOpen", [true, ""]))
        compare(child("audioStatus").text, "Device unavailable")
        compare(stored(data.key), data.old)
    }

    function test_the_modems_device_is_refused_without_trying() {
        showWindow()
        verify(bridgeSpy.raise("settingsDbGetSetting", ["audioOutputDevice", "USB Codec"]))
        bridgeSpy.clear()
        choose("outputDeviceCombo", "USB Codec ")
        compare(bridgeSpy.names(), [])
        compare(child("audioStatus").text, "Operator and TX outputs must use different devices!")
        compare(child("outputDeviceCombo").currentIndex, -1)
    }

    // The settings page's group and the window are two views of one copy.
    function test_the_settings_page_and_the_window_show_the_same_values() {
        showWindow()
        app.selectSettingsPage()
        var stack = findChild(app, "settingsStack")
        var page = stack.push("qrc:/qml/AudioSettingsPage.qml", {}, StackView.Immediate)
        slide("channelLevelSlider", 40)
        compare(findChild(page, "operatorOutputLevel").value, 40)
        var spin = findChild(page, "operatorInputLevel")
        spin.value = 300
        spin.valueModified()
        compare(child("micLevelSlider").value, 300)
        var box = findChild(page, "channelAudioBox")
        box.checked = true
        box.toggled()
        verify(child("channelAudioSwitch").checked)
        stack.pop(StackView.Immediate)
    }

    function test_a_refused_store_shows_why_and_the_stored_value() {
        storeAll({ UIAudioOutputLevel: 60 })
        showWindow()
        main.configDb().transaction(function(tx) {
            tx.executeSql("CREATE TRIGGER refuse BEFORE INSERT ON SorvaneMessengerConfig "
                          + "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
        })
        bridgeSpy.clear()
        slide("channelLevelSlider", 20)
        compare(bridgeSpy.callsOf("set_operator_channel_level"), [])
        compare(child("channelLevelSlider").value, 60)
        verify(child("audioStatus").text.indexOf("disk full") >= 0, child("audioStatus").text)
    }
}
