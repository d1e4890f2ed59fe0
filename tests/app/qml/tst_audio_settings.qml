import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The audio settings page: the modem's and the operator's audio groups,
// pushed onto the window's settings stack as the audio error dialog does.
TestCase {
    id: test
    name: "AudioSettings"
    when: windowShown

    property var main: null
    property var app: null
    property var stack: null
    property var page: null

    function init() {
        bridgeSpy.answer("fullScreen", false)
        bridgeSpy.answer("get_operator_devices", ["Speakers", "USB Codec "])
        bridgeSpy.answer("get_operator_input_devices", ["Headset Mic", "USB Codec "])
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        app = findChild(main, "appWindow")
        stack = findChild(app, "settingsStack")
        tryVerify(function() { return bridgeSpy.count("openCtrlConnection") > 0 }, 5000)
        app.selectSettingsPage()
        main.configDb().transaction(function(tx) { tx.executeSql("DELETE FROM SorvaneMessengerConfig") })
        bridgeSpy.clear()
    }
    function cleanup() {
        if (stack.depth > 1) {
            stack.pop(StackView.Immediate)
            wait(0)
        }
        main.destroy()
        main = null
    }
    function openPage() {
        page = stack.push("qrc:/qml/AudioSettingsPage.qml", {}, StackView.Immediate)
        verify(page !== null)
    }
    function child(name) {
        var found = findChild(page, name)
        verify(found !== null, "no " + name)
        return found
    }
    function choose(comboName, text) {
        var combo = child(comboName)
        combo.currentIndex = combo.find(text)
        verify(combo.currentIndex >= 0, text)
        combo.activated(combo.currentIndex)
    }
    function modify(spinName, value) {
        var spin = child(spinName)
        spin.value = value
        spin.valueModified()
    }
    function rescanned() {
        verify(bridgeSpy.raise("rescanComplete", []))
        verify(bridgeSpy.raise("sourceGetDevices", [["Line In", "USB Codec "]]))
        verify(bridgeSpy.raise("sinkGetDevices", [["Line Out", "Speakers", "USB Codec "]]))
    }

    function test_opening_rescans_then_asks_for_the_settings() {
        main.user_scan_mode = true
        openPage()
        compare(main.user_scan_mode, false)
        compare(bridgeSpy.callsOf("setScan"), [[false]])
        compare(bridgeSpy.count("reinitialize_audio"), 1)
        verify(!child("rescanButton").enabled)
        compare(bridgeSpy.count("getSetting"), 0)
        bridgeSpy.clear()
        rescanned()
        verify(child("rescanButton").enabled)
        compare(bridgeSpy.names(), ["getSetting", "getSetting", "getSetting", "getSetting",
                                    "source_get_devices", "sink_get_devices"])
        compare(bridgeSpy.callsOf("getSetting").map(function(a) { return a[0] }),
                ["audioInputDevice", "audioOutputDevice", "audioInputLevel", "audioOutputLevel"])
        // An empty store gains the operator audio's rows.
        compare(Number(main.configRead("SoundEffects")), 1)
        compare(String(main.configRead("UIAudioOutputDevice")), "None")
        compare(Number(main.configRead("UIAudioEffectsLevel")), 50)
        compare(Number(main.configRead("UIAudioOutputLevel")), 50)
        compare(Number(main.configRead("ChannelAudio")), 0)
    }

    function test_modem_audio() {
        openPage()
        rescanned()
        bridgeSpy.clear()
        verify(bridgeSpy.raise("settingsDbGetSetting", ["audioInputDevice", "USB Codec"]))
        compare(child("modemInputCombo").currentText, "USB Codec ")
        verify(bridgeSpy.raise("settingsDbGetSetting", ["audioInputLevel", "abc"]))
        compare(child("modemInputLevel").value, 25)
        compare(child("modemOutputLevel").value, 25)
        verify(bridgeSpy.raise("settingsDbGetSetting", ["audioOutputLevel", "70"]))
        compare(child("modemOutputLevel").value, 70)
        compare(bridgeSpy.names(), [])

        choose("modemInputCombo", "Line In")
        compare(bridgeSpy.names(), ["modSetting", "stream_open_device"])
        compare(bridgeSpy.callsOf("modSetting"), [["audioInputDevice", "Line In"]])
        bridgeSpy.clear()
        modify("modemInputLevel", 50)
        compare(bridgeSpy.callsOf("set_input_level"), [[0.5]])
        compare(bridgeSpy.callsOf("modSetting"), [["audioInputLevel", "50"]])
    }

    function test_modem_output_must_differ_from_the_operator_output() {
        main.configStore("UIAudioOutputDevice", "Speakers")
        openPage()
        rescanned()
        bridgeSpy.clear()
        choose("modemOutputCombo", "Speakers")
        tryCompare(child("modemProblemDialog"), "opened", true)
        compare(child("modemOutputCombo").currentIndex, -1)
        compare(bridgeSpy.names(), [])
        child("modemProblemDialog").close()
        choose("modemOutputCombo", "Line Out")
        compare(bridgeSpy.callsOf("modSetting"), [["audioOutputDevice", "Line Out"]])
    }

    function test_operator_audio() {
        main.configStore("SoundEffects", 1)
        openPage()
        compare(bridgeSpy.count("start_operator_audio"), 1)
        rescanned()
        bridgeSpy.clear()
        var enable = child("operatorEnableBox")
        enable.checked = false
        enable.toggled()
        compare(bridgeSpy.names(), ["stop_operator_audio", "setChannelAudio"])
        compare(bridgeSpy.callsOf("setChannelAudio"), [[false]])
        compare(Number(main.configRead("SoundEffects")), 0)
        compare(Number(main.configRead("ChannelAudio")), 0)
        compare(main.soundEffects, false)

        enable.checked = true
        enable.toggled()
        bridgeSpy.clear()
        choose("operatorOutputCombo", "Speakers")
        // The stream opens both ways: the first output takes the default
        // microphone with it.
        compare(bridgeSpy.names(), ["set_operator_output_device", "set_operator_input_device",
                                    "stop_operator_audio", "start_operator_audio"])
        compare(bridgeSpy.callsOf("set_operator_output_device"), [["Speakers", 8000]])
        compare(bridgeSpy.callsOf("set_operator_input_device"), [["Default", 8000]])
        // Stored once the stream opened on it.
        compare(String(main.configRead("UIAudioOutputDevice")), "None")
        verify(bridgeSpy.raise("operatorAudioOpen", [true, ""]))
        compare(String(main.configRead("UIAudioOutputDevice")), "Speakers")
        compare(String(main.configRead("UIAudioInputDevice")), "Default")
        compare(child("operatorOutputCombo").currentText, "Speakers")

        bridgeSpy.clear()
        modify("operatorInputLevel", 500)
        compare(bridgeSpy.callsOf("set_operator_mic_level"), [[5]])
        compare(Number(main.configRead("UIAudioInputLevel")), 500)
    }

    function test_operator_input_must_differ_from_the_modem_input() {
        openPage()
        rescanned()
        verify(bridgeSpy.raise("settingsDbGetSetting", ["audioInputDevice", "USB Codec"]))
        bridgeSpy.clear()
        choose("operatorInputCombo", "USB Codec ")
        tryCompare(child("operatorProblemDialog"), "opened", true)
        compare(child("operatorInputCombo").currentIndex, -1)
        compare(bridgeSpy.names(), [])
    }

    function test_audio_error_dialog_opens_the_audio_page() {
        var dialog = findChild(app, "audioErrorDialog")
        dialog.open()
        tryCompare(dialog, "opened", true)
        dialog.accept()
        compare(main.currentTabIndex, 4)
        compare(stack.depth, 2)
        compare(stack.currentItem.objectName, "audioSettingsPage")
    }

    function test_radio_page_holds_the_audio_groups() {
        page = stack.push("qrc:/qml/RadioSettingsPage.qml", {}, StackView.Immediate)
        compare(page.title, "Audio and Radio Configuration")
        compare(main.inRadioSettingsPage, true)
        verify(findChild(page, "modemAudioGroup") !== null)
        verify(findChild(page, "operatorAudioGroup") !== null)
        compare(bridgeSpy.count("reinitialize_audio"), 1)
        stack.pop(StackView.Immediate)
        wait(0)
        compare(main.inRadioSettingsPage, false)
    }

    function test_radio_control_error_opens_the_radio_page() {
        var dialog = findChild(app, "catErrorDialog")
        dialog.open()
        tryCompare(dialog, "opened", true)
        dialog.accept()
        compare(stack.currentItem.objectName, "radioSettingsPage")
    }
}
