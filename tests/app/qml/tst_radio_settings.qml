import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The radio part of the audio and radio configuration page: radio choice,
// CAT port, keying method, "Save and Test" with its test, and the antenna
// tuner and switch, against the recording bridge.
TestCase {
    id: test
    name: "RadioSettings"
    when: windowShown

    property var main: null
    property var app: null
    property var stack: null
    property var page: null

    readonly property var radios: ["", "None", "Fixed / External Control", "Icom IC7300", "Yaesu FT891",
                                   "FlRig", "SDRExample", "Micom 3"]
    readonly property var ports: ["/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"]
    readonly property var pttEntries: ["serial /dev/ttyUSB0 using RTS", "serial /dev/ttyUSB0 using DTR",
                                       "serial /dev/ttyUSB1 using RTS", "serial /dev/ttyUSB1 using DTR",
                                       "cmedia /dev/hidraw0"]

    function init() {
        bridgeSpy.answer("fullScreen", false)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        app = findChild(main, "appWindow")
        stack = findChild(app, "settingsStack")
        tryVerify(function() { return bridgeSpy.count("openCtrlConnection") > 0 }, 5000)
        app.selectSettingsPage()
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
        page = stack.push("qrc:/qml/RadioSettingsPage.qml", {}, StackView.Immediate)
        verify(page !== null)
    }
    // The page with its lists in and the calls so far forgotten.
    function openWithLists() {
        openPage()
        verify(bridgeSpy.raise("radioControllerGetSupportedRadios", [radios]))
        verify(bridgeSpy.raise("radioControllerGetSerialDevices", [ports]))
        verify(bridgeSpy.raise("radioControllerGetPttDevices", [pttEntries]))
        bridgeSpy.clear()
    }
    function child(name, parent) {
        var found = findChild(parent || page, name)
        verify(found !== null, "no " + name)
        return found
    }
    function choose(comboName, text, parent) {
        var combo = child(comboName, parent)
        combo.currentIndex = combo.find(text)
        verify(combo.currentIndex >= 0, text)
        combo.activated(combo.currentIndex)
    }
    function pick(comboName, text, parent) {
        var combo = child(comboName, parent)
        combo.currentIndex = combo.find(text)
        verify(combo.currentIndex >= 0, text)
    }
    function toggle(boxName, on, parent) {
        var box = child(boxName, parent)
        box.checked = on
        box.toggled()
    }
    function clickMethod(name) {
        var button = child(name)
        button.checked = true
        button.clicked()
    }
    function stored() { return bridgeSpy.callsOf("modSetting") }
    function storedValue(key) {
        var all = stored()
        for (var i = all.length - 1; i >= 0; i--)
            if (all[i][0] === key)
                return all[i][1]
        return undefined
    }
    function storedKeys() { return stored().map(function(c) { return c[0] }) }
    function timer(name) { return child(name) }
    // Fires a running timer as its interval would.
    function fire(name) {
        var t = timer(name)
        verify(t.running, name + " not running")
        t.stop()
        t.triggered()
    }
    function status() { return child("testStatus").text }

    // ---- opening ----

    function test_opening_asks_in_order_and_stores_nothing() {
        main.user_scan_mode = true
        openPage()
        compare(main.inRadioSettingsPage, true)
        compare(child("headerTitle").text, "Audio and Radio Configuration")
        var names = bridgeSpy.names()
        compare(names.slice(0, 5), ["setScan", "reinitialize_audio", "getSerialDevices", "getPttDevices",
                                    "getSupportedRadios"])
        compare(bridgeSpy.callsOf("setScan"), [[false]])
        compare(main.user_scan_mode, false)
        compare(bridgeSpy.callsOf("getSetting").map(function(a) { return a[0] }),
                ["radioType", "pttMethod", "pttDevice", "catSerialDeviceBaud", "catSerialDeviceBits",
                 "catSerialDeviceParity", "catSerialDeviceStopBits", "catSerialDeviceRtsCts",
                 "catSerialDevice", "dataModeBehavior", "pullRTSHigh", "pullDTRHigh",
                 "tunerCtrlSerialEnable", "tunerCtrlSerialDevice", "tunerCtrlSerialDeviceBaud",
                 "tunerCtrlSerialDeviceBits", "tunerCtrlSerialDeviceParity",
                 "tunerCtrlSerialDeviceStopBits", "tunerCtrlRtsDuration", "tunerCtrlRtsPolarity",
                 "tunerCtrlDtrDuration", "tunerCtrlDtrPolarity", "tunerCtrlTuneCmd",
                 "tunerCtrlBypassCmd", "antSwCtrlSerialEnable", "antSwCtrlSerialDevice",
                 "antSwCtrlRtsPolarity", "antSwCtrlSequencerDelay"])
        compare(bridgeSpy.count("reinitialize_audio"), 1)
        compare(bridgeSpy.count("modSetting"), 0)
        compare(bridgeSpy.count("openCat"), 0)
        var modem = child("modemAudioGroup")
        verify(!child("rescanButton", modem).enabled)
        verify(bridgeSpy.raise("rescanComplete", []))
        verify(child("rescanButton", modem).enabled)
        stack.pop(StackView.Immediate)
        wait(0)
        compare(main.inRadioSettingsPage, false)
    }

    function test_stored_values_fill_the_controls_without_storing() {
        openPage()
        // Settings that arrive before the lists are kept for them.
        verify(bridgeSpy.raise("settingsDbGetSetting", ["radioType", "Icom IC7300@94"]))
        verify(bridgeSpy.raise("settingsDbGetSetting", ["catSerialDevice", "/dev/ttyUSB1"]))
        verify(bridgeSpy.raise("settingsDbGetSetting", ["pttDevice", "serial /dev/ttyUSB0 using DTR"]))
        verify(bridgeSpy.raise("radioControllerGetSupportedRadios", [radios]))
        verify(bridgeSpy.raise("radioControllerGetSerialDevices", [ports]))
        verify(bridgeSpy.raise("radioControllerGetPttDevices", [pttEntries]))
        compare(child("radioCombo").currentText, "Icom IC7300")
        compare(child("civField").text, "94")
        compare(child("catPortCombo").currentText, "/dev/ttyUSB1")
        compare(child("pttDeviceCombo").currentText, "serial /dev/ttyUSB0 using DTR")
        // An empty value is "not set"; keys not asked for are not ours.
        verify(bridgeSpy.raise("settingsDbGetSetting", ["pttDevice", ""]))
        compare(child("pttDeviceCombo").currentText, "serial /dev/ttyUSB0 using DTR")
        verify(bridgeSpy.raise("settingsDbGetSetting", ["someoneElsesKey", "Yaesu FT891@FF"]))
        compare(child("radioCombo").currentText, "Icom IC7300")

        var replies = [["catSerialDeviceBaud", "9600"], ["catSerialDeviceBits", "7"],
                       ["catSerialDeviceParity", "2"], ["catSerialDeviceStopBits", "2"],
                       ["catSerialDeviceRtsCts", "true"], ["dataModeBehavior", "2"], ["pttMethod", "AUX"],
                       ["tunerCtrlSerialEnable", "1"], ["tunerCtrlSerialDevice", "/dev/ttyUSB2"],
                       ["tunerCtrlRtsDuration", "5000"], ["tunerCtrlDtrDuration", "abc"],
                       ["tunerCtrlRtsPolarity", "0"], ["tunerCtrlTuneCmd", "TUNE"],
                       ["antSwCtrlSequencerDelay", "250"], ["antSwCtrlRtsPolarity", "0"]]
        for (var i = 0; i < replies.length; i++)
            verify(bridgeSpy.raise("settingsDbGetSetting", replies[i]))
        compare(child("baudCombo").currentText, "9600")
        compare(child("bitsCombo").currentText, "Seven")
        compare(child("parityCombo").currentText, "EVEN")
        compare(child("stopCombo").currentText, "Two")
        compare(child("flowControlBox").checked, true)
        compare(child("dataModeCombo").currentIndex, 2)
        compare(child("pttAux").checked, true)
        var tuner = child("tunerGroup")
        compare(child("enableBox", tuner).checked, true)
        compare(child("portCombo", tuner).currentText, "/dev/ttyUSB2")
        // Out of range shows clamped; no number leaves the default.
        compare(child("tuneDuration", tuner).value, 3000)
        compare(child("bypassDuration", tuner).value, 1000)
        compare(child("tuneActiveHigh", tuner).checked, false)
        compare(child("tuneCommand", tuner).text, "TUNE")
        var antSw = child("antennaSwitchGroup")
        compare(child("sequencerDelay", antSw).value, 250)
        compare(child("antSwActiveHigh", antSw).checked, false)
        compare(bridgeSpy.count("modSetting"), 0)
    }

    function test_flrig_type_fills_its_fields() {
        openWithLists()
        verify(bridgeSpy.raise("settingsDbGetSetting", ["radioType", "FlRig@10.0.0.2:4000"]))
        compare(child("radioCombo").currentText, "FlRig")
        compare(child("ipField").text, "10.0.0.2")
        compare(child("portField").text, "4000")
    }

    // ---- radio choice ----

    function test_radio_choice_stores_the_type_data() {
        return [
            { tag: "Icom with CI-V", radio: "Icom IC7300", civ: "94", type: "Icom IC7300@94" },
            { tag: "Icom, one digit", radio: "Icom IC7300", civ: "9", type: "Icom IC7300@FF" },
            { tag: "Icom, lower case", radio: "Icom IC7300", civ: "a4", type: "Icom IC7300@A4" },
            { tag: "Yaesu", radio: "Yaesu FT891", civ: "94", type: "Yaesu FT891@FF" },
            { tag: "FlRig, empty fields", radio: "FlRig", civ: "", type: "FlRig@127.0.0.1:12345" },
        ]
    }
    function test_radio_choice_stores_the_type(data) {
        openWithLists()
        child("civField").text = data.civ
        choose("radioCombo", data.radio)
        compare(stored(), [["radioType", data.type]])
    }

    // No radio under control: nothing but the radio's own VOX can key it,
    // whatever method an earlier radio was keyed by.
    function test_no_radio_keys_by_vox() {
        openWithLists()
        choose("radioCombo", "Yaesu FT891")
        clickMethod("pttCat")
        compare(storedValue("pttMethod"), "CAT")
        bridgeSpy.clear()
        choose("radioCombo", "None")
        compare(stored(), [["radioType", "None@FF"], ["pttMethod", "VOX"]])
    }

    function test_fields_of_the_radio() {
        openWithLists()
        compare(child("civField").placeholderText, "DEFAULT")
        compare(child("ipField").placeholderText, "127.0.0.1")
        compare(child("portField").placeholderText, "12345")
        compare(child("ipField").maximumLength, 15)
        compare(child("portField").maximumLength, 12)
        var rows = [["Icom IC7300", true, false], ["Yaesu FT891", false, false], ["FlRig", false, true],
                    ["None", false, false]]
        for (var i = 0; i < rows.length; i++) {
            choose("radioCombo", rows[i][0])
            compare(child("civField").visible, rows[i][1], rows[i][0])
            compare(child("ipField").visible, rows[i][2], rows[i][0])
            compare(child("portField").visible, rows[i][2], rows[i][0])
        }
        // Only hexadecimal digits in the CI-V field, only digits in the port.
        choose("radioCombo", "Icom IC7300")
        var civ = child("civField")
        civ.forceActiveFocus()
        civ.text = ""
        keyClick(Qt.Key_G)
        keyClick(Qt.Key_9)
        keyClick(Qt.Key_A)
        compare(civ.text, "9a")
        choose("radioCombo", "FlRig")
        var port = child("portField")
        port.forceActiveFocus()
        port.text = ""
        keyClick(Qt.Key_X)
        keyClick(Qt.Key_4)
        compare(port.text, "4")
        bridgeSpy.clear()
        choose("dataModeCombo", "Never use DATA mode")
        compare(stored(), [["dataModeBehavior", "1"]])
    }

    function test_visibility_data() {
        return [
            { tag: "FlRig hides the CAT port", radio: "FlRig", control: "catGroup", visible: false },
            { tag: "Yaesu shows the CAT port", radio: "Yaesu FT891", control: "catGroup", visible: true },
            { tag: "None hides the CAT port", radio: "None", control: "catGroup", visible: false },
            { tag: "SDR hides the CAT port", radio: "SDRExample", control: "catGroup", visible: false },
            { tag: "Fixed hides the CAT port", radio: "Fixed / External Control", control: "catGroup",
              visible: false },
            { tag: "SDR hides the PTT method", radio: "SDRExample", control: "pttGroup", visible: false },
            { tag: "FlRig hides the PTT method", radio: "FlRig", control: "pttGroup", visible: false },
            { tag: "Fixed shows the PTT method", radio: "Fixed / External Control", control: "pttGroup",
              visible: true },
            { tag: "Fixed hides CAT keying", radio: "Fixed / External Control", control: "pttCat",
              visible: false },
            { tag: "Fixed hides DTR keying", radio: "Fixed / External Control", control: "pttDtr",
              visible: false },
            { tag: "Yaesu shows CAT keying", radio: "Yaesu FT891", control: "pttCat", visible: true },
            { tag: "Pull DTR High hides DTR", radio: "Yaesu FT891", control: "pttDtr", visible: false,
              box: "pullDtrBox" },
            { tag: "Pull DTR High leaves RTS", radio: "Yaesu FT891", control: "pttRts", visible: true,
              box: "pullDtrBox" },
            { tag: "flow control hides RTS", radio: "Yaesu FT891", control: "pttRts", visible: false,
              box: "flowControlBox" },
            { tag: "flow control hides the pull options", radio: "Yaesu FT891", control: "pullRtsBox",
              visible: false, box: "flowControlBox" },
            { tag: "None hides Save and Test", radio: "None", control: "saveAndTestButton", visible: false },
            { tag: "Fixed hides Save and Test", radio: "Fixed / External Control",
              control: "saveAndTestButton", visible: false },
            { tag: "SDR shows Save and Test", radio: "SDRExample", control: "saveAndTestButton",
              visible: true },
            { tag: "SDR hides the data mode", radio: "SDRExample", control: "dataModeCombo", visible: false },
            { tag: "Fixed hides the data mode", radio: "Fixed / External Control", control: "dataModeCombo",
              visible: false },
            { tag: "Icom shows the data mode", radio: "Icom IC7300", control: "dataModeCombo", visible: true },
        ]
    }
    function test_visibility(data) {
        openWithLists()
        choose("radioCombo", data.radio)
        if (data.box)
            toggle(data.box, true)
        compare(child(data.control).visible, data.visible)
    }

    // ---- CAT port and keying ----

    function test_cat_port_and_flow_control_store_at_once() {
        openWithLists()
        choose("radioCombo", "Yaesu FT891")
        bridgeSpy.clear()
        choose("catPortCombo", "/dev/ttyUSB0")
        compare(stored(), [["catSerialDevice", "/dev/ttyUSB0"]])
        bridgeSpy.clear()
        toggle("pullRtsBox", true)
        compare(stored(), [["pullRTSHigh", "1"]])
        bridgeSpy.clear()
        toggle("flowControlBox", true)
        compare(stored(), [["catSerialDeviceRtsCts", "1"], ["pullRTSHigh", "0"], ["pullDTRHigh", "0"]])
        compare(child("pullRtsBox").checked, false)
        bridgeSpy.clear()
        clickMethod("pttVox")
        compare(stored(), [["pttMethod", "VOX"]])
        compare(bridgeSpy.count("openCat"), 0)
    }

    function test_aux_device_against_the_cat_port_data() {
        return [
            { tag: "same port by DTR", cat: "/dev/ttyUSB0", entry: "serial /dev/ttyUSB0 using DTR", conflict: true },
            { tag: "same port by RTS", cat: "/dev/ttyUSB0", entry: "serial /dev/ttyUSB0 using RTS", conflict: true },
            { tag: "other port", cat: "/dev/ttyUSB1", entry: "serial /dev/ttyUSB0 using DTR", conflict: false },
            { tag: "USB HID", cat: "/dev/ttyUSB0", entry: "cmedia /dev/hidraw0", conflict: false },
        ]
    }
    function test_aux_device_against_the_cat_port(data) {
        openWithLists()
        choose("radioCombo", "Yaesu FT891")
        choose("catPortCombo", data.cat)
        clickMethod("pttAux")
        bridgeSpy.clear()
        choose("pttDeviceCombo", data.entry)
        var dialog = child("pttProblemDialog")
        if (data.conflict) {
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Settings Problem")
            compare(dialog.contentChildren[0].text, "CAT and PTT must use\ndifferent devices!")
            compare(stored(), [])
            compare(child("pttDeviceCombo").currentIndex, -1)
            dialog.close()
        } else {
            verify(!dialog.visible)
            compare(stored(), [["pttDevice", data.entry]])
        }
    }

    // ---- Save and Test ----

    function test_save_and_test_stores_then_opens_data() {
        return [
            { tag: "FlRig, empty fields", radio: "FlRig",
              expect: { radioType: "FlRig@127.0.0.1:12345", pttMethod: "CAT", pttDevice: "None" } },
            { tag: "FlRig with a host", radio: "FlRig", ip: "10.0.0.2",
              expect: { radioType: "FlRig@10.0.0.2:12345", pttMethod: "CAT" } },
            { tag: "SDR keys by CAT", radio: "SDRExample", method: "pttVox",
              expect: { radioType: "SDRExample@FF", pttMethod: "CAT", pttDevice: "None" } },
            { tag: "DTR with Pull DTR High", radio: "Yaesu FT891", method: "pttDtr", pullDtr: true,
              expect: { pttMethod: undefined, pttDevice: "None", pullDTRHigh: "1" } },
            { tag: "RTS", radio: "Yaesu FT891", method: "pttRts",
              expect: { pttMethod: "RTS", pttDevice: "None", pullRTSHigh: "0" } },
            { tag: "AUX", radio: "Yaesu FT891", method: "pttAux", aux: "serial /dev/ttyUSB1 using RTS",
              expect: { pttMethod: "AUX", pttDevice: "serial /dev/ttyUSB1 using RTS" } },
            { tag: "serial options", radio: "Icom IC7300", civ: "94", port: "/dev/ttyUSB0", baud: "9600",
              bits: "Seven", parity: "EVEN", stop: "Two",
              expect: { radioType: "Icom IC7300@94", catSerialDevice: "/dev/ttyUSB0",
                        catSerialDeviceBaud: "9600", catSerialDeviceBits: "7", catSerialDeviceParity: "2",
                        catSerialDeviceStopBits: "2", catSerialDeviceRtsCts: "0", pttMethod: "CAT" } },
            { tag: "defaults, no port chosen", radio: "Yaesu FT891",
              expect: { catSerialDevice: undefined, catSerialDeviceBaud: "19200", catSerialDeviceBits: "8",
                        catSerialDeviceParity: "0", catSerialDeviceStopBits: "1" } },
        ]
    }
    function test_save_and_test_stores_then_opens(data) {
        openWithLists()
        choose("radioCombo", data.radio)
        if (data.ip)
            child("ipField").text = data.ip
        if (data.civ)
            child("civField").text = data.civ
        if (data.port)
            pick("catPortCombo", data.port)
        if (data.baud)
            pick("baudCombo", data.baud)
        if (data.bits)
            pick("bitsCombo", data.bits)
        if (data.parity)
            pick("parityCombo", data.parity)
        if (data.stop)
            pick("stopCombo", data.stop)
        if (data.method)
            clickMethod(data.method)
        if (data.aux)
            choose("pttDeviceCombo", data.aux)
        if (data.pullDtr)
            toggle("pullDtrBox", true)
        bridgeSpy.clear()
        child("saveAndTestButton").clicked()
        for (var key in data.expect)
            compare(storedValue(key), data.expect[key], key)
        // Every store comes before the radio is opened, which waits 100 ms.
        compare(bridgeSpy.count("openCat"), 0)
        compare(status(), "Initializing, please wait...")
        compare(timer("openTimer").interval, 100)
        fire("openTimer")
        var names = bridgeSpy.names()
        compare(names[names.length - 1], "openCat")
        compare(names.filter(function(n) { return n !== "modSetting" }), ["openCat"])
        verify(timer("responseTimer").running)
        compare(timer("responseTimer").interval, 6000)
        verify(!child("saveAndTestButton").enabled)
    }

    // A test under way: the radio chosen, saved, and the radio opened.
    function startTest() {
        openWithLists()
        choose("radioCombo", "Yaesu FT891")
        child("saveAndTestButton").clicked()
        fire("openTimer")
        bridgeSpy.clear()
    }

    function test_no_answer_ends_the_test() {
        startTest()
        fire("responseTimer")
        compare(status(), "Radio is not responding...")
        verify(child("saveAndTestButton").enabled)
        // A late answer starts nothing.
        verify(bridgeSpy.raise("catConnected", []))
        verify(bridgeSpy.raise("catStatus", ["Opened"]))
        verify(!timer("settleTimer").running)
        compare(bridgeSpy.count("channelUp"), 0)
        compare(status(), "Radio is not responding...")
    }

    function test_radio_answers_and_tunes_the_current_channel_data() {
        return [{ tag: "connected first", openedFirst: false }, { tag: "opened first", openedFirst: true }]
    }
    function test_radio_answers_and_tunes_the_current_channel(data) {
        startTest()
        main.currentFreq = 7102000
        main.currentChannel = "CH1"
        if (data.openedFirst)
            verify(bridgeSpy.raise("catStatus", ["Opened"]))
        verify(bridgeSpy.raise("catConnected", []))
        compare(status(), "Initialized, checking radio...")
        compare(bridgeSpy.count("channelUp"), 1)
        verify(bridgeSpy.raise("catConnected", []))
        compare(bridgeSpy.count("channelUp"), 1)
        if (!data.openedFirst)
            verify(bridgeSpy.raise("catStatus", ["Opened"]))
        verify(!timer("responseTimer").running)
        // The window's request and the page's.
        compare(bridgeSpy.count("getRadioCaps"), 2)
        compare(timer("settleTimer").interval, 3000)
        bridgeSpy.clear()
        fire("settleTimer")
        compare(bridgeSpy.calls(), [{ name: "setFrequency", args: [7102000] },
                                    { name: "send_tune", args: ["CH1", 5000] }])
        // A second "Opened" after the tune does not tune again.
        verify(bridgeSpy.raise("catStatus", ["Opened"]))
        verify(!timer("settleTimer").running)
        verify(bridgeSpy.raise("txActive", []))
        compare(status(), "Sending TUNE tone,\ncheck that radio is Transmitting")
        verify(bridgeSpy.raise("txComplete", []))
        compare(status(), "Test complete.")
        // Outside a test the transmitter's signals change nothing here.
        verify(bridgeSpy.raise("txActive", []))
        compare(status(), "Test complete.")
    }

    function test_without_a_channel_the_test_ends_untransmitted() {
        startTest()
        main.currentFreq = 0
        verify(bridgeSpy.raise("catStatus", ["Opened"]))
        fire("settleTimer")
        compare(status(), "Test complete.\nNOTE: test PTT after you setup channels!")
        compare(bridgeSpy.count("send_tune"), 0)
        compare(bridgeSpy.count("setFrequency"), 0)
    }

    function test_errors_end_the_test_data() {
        return [
            { tag: "link failed", signal: "linkFailed", args: ["x"], text: "Error during TX." },
            { tag: "radio error", signal: "catError", args: ["<b>x</b>"], text: "Error: <b>x</b>" },
        ]
    }
    function test_errors_end_the_test(data) {
        startTest()
        main.currentFreq = 7102000
        verify(bridgeSpy.raise("catStatus", ["Opened"]))
        verify(bridgeSpy.raise(data.signal, data.args))
        compare(status(), data.text)
        compare(child("testStatus").textFormat, Text.PlainText)
        verify(!timer("settleTimer").running)
        verify(child("saveAndTestButton").enabled)
        // The window's own radio-control error dialog is not the page's.
        var dialog = findChild(app, "catErrorDialog")
        if (dialog.opened || dialog.visible)
            dialog.close()
    }

    function test_signals_outside_a_test_do_nothing() {
        openWithLists()
        verify(bridgeSpy.raise("catConnected", []))
        verify(bridgeSpy.raise("catStatus", ["Opened"]))
        verify(bridgeSpy.raise("txActive", []))
        compare(status(), "")
        compare(bridgeSpy.count("channelUp"), 0)
        verify(!timer("settleTimer").running)
    }

    // ---- antenna tuner and switch ----

    function test_tuner_group() {
        openPage()
        var tuner = child("tunerGroup")
        var enable = child("enableBox", tuner)
        compare(child("portCombo", tuner).currentText, "-- Select Port -- ")
        verify(enable.visible)
        verify(!child("portCombo", tuner).visible)
        verify(!child("tuneCommand", tuner).visible)
        toggle("enableBox", true, tuner)
        compare(stored(), [["tunerCtrlSerialEnable", "1"]])
        verify(child("tuneCommand", tuner).visible)
        verify(bridgeSpy.raise("radioControllerGetSerialDevices", [ports]))
        compare(child("portCombo", tuner).currentIndex, -1)
        bridgeSpy.clear()
        child("rescanButton", tuner).clicked()
        compare(bridgeSpy.names(), ["getSerialDevices", "getPttDevices"])

        var rows = [["tunerBaud", "4800", "tunerCtrlSerialDeviceBaud", "4800"],
                    ["tunerBits", "Seven", "tunerCtrlSerialDeviceBits", "7"],
                    ["tunerParity", "ODD", "tunerCtrlSerialDeviceParity", "1"],
                    ["tunerStopBits", "Two", "tunerCtrlSerialDeviceStopBits", "2"]]
        for (var i = 0; i < rows.length; i++) {
            bridgeSpy.clear()
            var row = child(rows[i][0], tuner)
            row.combo.currentIndex = row.combo.find(rows[i][1])
            row.combo.activated(row.combo.currentIndex)
            compare(stored(), [[rows[i][2], rows[i][3]]], rows[i][0])
        }
        bridgeSpy.clear()
        var spin = child("tuneDuration", tuner)
        compare([spin.from, spin.to, spin.stepSize], [100, 3000, 10])
        spin.value = 1500
        spin.spinBox.valueModified()
        compare(stored(), [["tunerCtrlRtsDuration", "1500"]])

        bridgeSpy.clear()
        var field = child("tuneCommand", tuner)
        field.forceActiveFocus()
        field.text = ""
        keyClick(Qt.Key_T)
        compare(stored(), [])
        field.text = "TUNE"
        field.editingFinished()
        compare(stored(), [["tunerCtrlTuneCmd", "TUNE"]])
        field.text = ""
        for (var n = 0; n < 81; n++)
            keyClick(Qt.Key_A)
        compare(field.text.length, 80)
        compare(field.placeholderText, "None")

        var antSw = child("antennaSwitchGroup")
        toggle("enableBox", true, antSw)
        var delay = child("sequencerDelay", antSw)
        compare([delay.from, delay.to, delay.stepSize], [0, 3000, 10])
        bridgeSpy.clear()
        toggle("antSwActiveHigh", false, antSw)
        compare(stored(), [["antSwCtrlRtsPolarity", "0"]])
    }

    function test_port_conflicts_data() {
        return [
            { tag: "CAT port", group: "tunerGroup", port: "/dev/ttyUSB0", cat: "/dev/ttyUSB0",
              conflict: "Tuner Control" },
            { tag: "AUX device's port with AUX", group: "tunerGroup", port: "/dev/ttyUSB1",
              aux: "serial /dev/ttyUSB1 using RTS", conflict: "Tuner Control" },
            { tag: "AUX device's port without AUX", group: "tunerGroup", port: "/dev/ttyUSB1",
              aux: "serial /dev/ttyUSB1 using RTS", notAux: true, conflict: "" },
            { tag: "the switch's port while enabled", group: "tunerGroup", port: "/dev/ttyUSB2",
              other: "/dev/ttyUSB2", otherEnabled: true, conflict: "Tuner Control" },
            { tag: "the switch's port while disabled", group: "tunerGroup", port: "/dev/ttyUSB2",
              other: "/dev/ttyUSB2", otherEnabled: false, conflict: "" },
            { tag: "switch on the CAT port", group: "antennaSwitchGroup", port: "/dev/ttyUSB0",
              cat: "/dev/ttyUSB0", conflict: "Ant-Sw/PTT" },
            { tag: "switch on the tuner's port", group: "antennaSwitchGroup", port: "/dev/ttyUSB2",
              other: "/dev/ttyUSB2", otherEnabled: true, conflict: "Ant-Sw/PTT" },
            { tag: "free port", group: "antennaSwitchGroup", port: "/dev/ttyUSB1", conflict: "" },
        ]
    }
    function test_port_conflicts(data) {
        openWithLists()
        choose("radioCombo", "Yaesu FT891")
        if (data.cat)
            choose("catPortCombo", data.cat)
        if (data.aux) {
            clickMethod("pttAux")
            choose("pttDeviceCombo", data.aux)
            if (data.notAux)
                clickMethod("pttVox")
        }
        var group = child(data.group)
        var otherGroup = child(data.group === "tunerGroup" ? "antennaSwitchGroup" : "tunerGroup")
        if (data.other) {
            toggle("enableBox", true, otherGroup)
            choose("portCombo", data.other, otherGroup)
            if (!data.otherEnabled)
                toggle("enableBox", false, otherGroup)
        }
        toggle("enableBox", true, group)
        bridgeSpy.clear()
        choose("portCombo", data.port, group)
        var dialog = child("conflictDialog", group)
        if (data.conflict !== "") {
            tryCompare(dialog, "opened", true)
            compare(dialog.title, "Serial Port Conflict")
            compare(dialog.text, "The port " + data.port
                    + " is already in use. Please select a different port for " + data.conflict + ".")
            compare(stored(), [])
            compare(child("portCombo", group).currentIndex, -1)
            dialog.close()
        } else {
            verify(!dialog.visible)
            compare(stored(), [[group.deviceKey, data.port]])
        }
    }

    function test_enabling_on_a_conflicting_port_stores_and_warns() {
        openWithLists()
        choose("radioCombo", "Yaesu FT891")
        var tuner = child("tunerGroup")
        verify(bridgeSpy.raise("settingsDbGetSetting", ["tunerCtrlSerialDevice", "/dev/ttyUSB0"]))
        choose("catPortCombo", "/dev/ttyUSB0")
        bridgeSpy.clear()
        toggle("enableBox", true, tuner)
        compare(stored(), [["tunerCtrlSerialEnable", "1"]])
        var dialog = child("conflictDialog", tuner)
        tryCompare(dialog, "opened", true)
        compare(dialog.text, "The port /dev/ttyUSB0 is already in use. Please select a different port for Tuner Control.")
        dialog.close()
    }

    // ---- the page's openers ----

    function test_settings_row_and_radio_error_open_the_radio_page() {
        var settings = stack.currentItem
        var index = -1
        for (var i = 0; i < settings.entries.length; i++)
            if (settings.entries[i].label === "Audio and Radio")
                index = i
        settings.choose(index)
        child("pushTimer", settings).triggered()
        tryCompare(stack, "depth", 2)
        compare(stack.currentItem.objectName, "radioSettingsPage")
        verify(findChild(stack.currentItem, "radioControlGroup") !== null)
    }
}
