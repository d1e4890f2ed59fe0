import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The radio page in a fresh main window: what each control asks of the
// radio controller, and that the page shows the radio's answer, not the
// operator's click.
TestCase {
    id: test
    name: "RadioPage"
    when: windowShown

    property var main: null
    property var page: null

    function init() {
        bridgeSpy.clear()
        bridgeSpy.answer("fullScreen", false)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        page = findChild(main, "radioPage")
        verify(page !== null)
        main.radioCapModes = ["USB", "LSB", "FM"]
        main.radioCapAgcLevels = ["FAST", "SLOW"]
        main.radioCapVolumeCtrl = true
        main.networkNames = ["ALE1"]
        main.networkTypes = [6]
        main.networkChannels = ["CH1,CH3"]
        main.channelNames = ["CH1", "CH3"]
        main.channelFrequencies = [7102000, 14109000]
        main.channelModes = ["USB", "USB"]
        tryVerify(function() { return bridgeSpy.count("openCtrlConnection") > 0 })
        verify(bridgeSpy.raise("channel", ["CH1", "ALE1", "USB", 7102000.0, true]))
        main.agc = "FAST"
        main.sql = "O"
        main.currentVolume = 25
        bridgeSpy.clear()
    }
    function cleanup() {
        if (main)
            main.destroy()
        main = null
    }
    function child(name) {
        var found = findChild(page, name)
        verify(found !== null, "no " + name)
        return found
    }
    function windowChild(name) {
        var found = findChild(main, name)
        verify(found !== null, "no " + name)
        return found
    }
    function display() { return child("frequencyDisplay").text }
    // The requests of the radio controller in order, without the answer
    // probes.
    function requests() {
        return bridgeSpy.names().filter(function(n) { return n !== "getRadioCaps" && n !== "operator_play" })
    }
    function accept() { verify(bridgeSpy.raise("radioCaps", [["USB,LSB,FM", "FAST,SLOW", true, false]])) }
    function refuse() { verify(bridgeSpy.raise("radioControllerError", ["Radio control command failed"])) }

    function test_channel_event_shows_on_the_page() {
        // Until the radio names a channel the window's defaults are not shown.
        page.channelReported = false
        compare(child("channelName").text, "NO CHANNEL")
        compare(display(), "----.--")
        verify(child("noChannelHint").visible)
        verify(bridgeSpy.raise("channel", ["CH1", "ALE1", "USB", 7102000.0, true]))
        verify(!child("noChannelHint").visible)
        compare(child("channelName").text, "CH1")
        compare(display(), "7102.00")
        verify(child("channelDetails").text.indexOf("Network ALE1") >= 0)
        verify(child("channelDetails").text.indexOf("VOICE PERMITTED") >= 0)
        verify(bridgeSpy.raise("channel", ["CH9", "NONE", "LSB", 1843250.0, false]))
        compare(child("channelName").text, "CH9")
        compare(display(), "1843.25")
        verify(child("channelDetails").text.indexOf("DATA ONLY") >= 0)
        compare(child("modeBox").currentText, "LSB")
    }

    function test_radio_events_show_on_the_page_data() {
        return [
            { tag: "squelch closed", signal: "squelchChanged", args: ["S"], item: "squelchButton",
              property: "text", value: "CLOSED" },
            { tag: "transmitting", signal: "txActive", args: [], item: "txIndicator", property: "visible",
              value: true },
            { tag: "scanning", signal: "scanning", args: [], item: "scanIndicator", property: "visible",
              value: true },
            { tag: "user scan mode", signal: "userScanMode", args: [true], item: "scanIndicator",
              property: "text", value: "SCAN MODE" },
            { tag: "status", signal: "catStatus", args: ["Opened"], item: "radioStatus", property: "text",
              value: "Radio: Opened" },
            { tag: "radio error", signal: "catError", args: ["CAT port lost"], item: "radioError",
              property: "text", value: "CAT port lost" }
        ]
    }
    function test_radio_events_show_on_the_page(data) {
        verify(bridgeSpy.raise(data.signal, data.args))
        compare(child(data.item)[data.property], data.value)
    }

    function test_frequency_entry_data() {
        return [
            { tag: "whole kHz", text: "7150", hz: 7150000 },
            { tag: "decimal comma", text: "7150,5", hz: 7150500 },
            { tag: "to 10 Hz", text: " 14109.25 ", hz: 14109250 },
            { tag: "letters", text: "7abc", hz: -1 },
            { tag: "two points", text: "7.1.2", hz: -1 },
            { tag: "finer than 10 Hz", text: "7150.125", hz: -1 },
            { tag: "below the radio", text: "10", hz: -1 },
            { tag: "above the radio", text: "70000", hz: -1 },
            { tag: "empty", text: "", hz: -1 }
        ]
    }
    function test_frequency_entry(data) {
        var field = child("frequencyEntry")
        field.text = data.text
        field.accepted()
        if (data.hz < 0) {
            compare(bridgeSpy.count("setFrequency"), 0)
            verify(child("entryError").visible)
            compare(field.text, data.text)
            compare(display(), "7102.00")
            return
        }
        compare(bridgeSpy.callsOf("setFrequency"), [[data.hz]])
        verify(!child("entryError").visible)
        compare(field.text, "")
    }

    function test_refused_frequency_puts_the_display_back() {
        child("frequencyEntry").text = "7150"
        child("setFrequencyButton").clicked()
        compare(bridgeSpy.names(), ["setFrequency", "getRadioCaps"])
        compare(display(), "7150.00")
        refuse()
        compare(display(), "7102.00")
        verify(child("radioError").visible)
        compare(child("radioError").text, "Frequency refused by the radio: Radio control command failed")
        // The probe's answer closes the refused request and commits nothing.
        accept()
        compare(page.pendingRequests, [])
        compare(display(), "7102.00")
        // An accepted one shows what the radio reports.
        child("frequencyEntry").text = "7150"
        child("setFrequencyButton").clicked()
        verify(!child("radioError").visible)
        accept()
        verify(bridgeSpy.raise("channel", ["CH1", "ALE1", "USB", 7150000.0, true]))
        compare(display(), "7150.00")
    }

    function test_controls_follow_the_radios_answer_data() {
        return [
            { tag: "mode", act: function(p) { var b = findChild(p, "modeBox"); b.currentIndex = 1; b.activated(1) },
              call: "changeMode", args: [["LSB"]],
              shown: function(p) { return findChild(p, "modeBox").currentText }, before: "USB", after: "LSB",
              state: function(m) { return m.mode } },
            { tag: "AGC", act: function(p) { var b = findChild(p, "agcBox"); b.currentIndex = 1; b.activated(1) },
              call: "changeAgc", args: [["SLOW"]],
              shown: function(p) { return findChild(p, "agcBox").currentText }, before: "FAST", after: "SLOW",
              state: function(m) { return m.agc } },
            { tag: "squelch", act: function(p) { findChild(p, "squelchButton").clicked() },
              call: "changeSql", args: [["S"]],
              shown: function(p) { return findChild(p, "squelchButton").text }, before: "OPEN", after: "CLOSED",
              state: function(m) { return m.sql === "S" ? "CLOSED" : "OPEN" } },
            { tag: "transmit off", act: function(p) { var s = findChild(p, "transmitSwitch"); s.checked = false; s.toggled() },
              call: "setGlobalTxEnable", args: [[false]],
              shown: function(p) { return findChild(p, "transmitSwitch").checked }, before: true, after: false,
              state: function(m) { return m.transmit_enabled } },
            { tag: "volume", act: function(p) { var s = findChild(p, "volumeSlider"); s.value = 40; s.pressedChanged() },
              call: "volumeSet", args: [[0.4]],
              shown: function(p) { return findChild(p, "volumeSlider").value }, before: 25, after: 40,
              state: function(m) { return m.currentVolume } }
        ]
    }
    function test_controls_follow_the_radios_answer(data) {
        // Refused: the control goes back.
        data.act(page)
        compare(bridgeSpy.callsOf(data.call), data.args)
        compare(bridgeSpy.names().pop(), "getRadioCaps")
        compare(data.shown(page), data.after)
        refuse()
        compare(data.shown(page), data.before)
        compare(data.state(main), data.before)
        verify(child("radioError").text.indexOf("refused by the radio") > 0)
        accept()
        compare(data.state(main), data.before)
        // Accepted: the window's state takes the value.
        bridgeSpy.clear()
        data.act(page)
        accept()
        compare(data.shown(page), data.after)
        compare(data.state(main), data.after)
        if (data.call === "changeAgc")
            compare(bridgeSpy.callsOf("modSetting"), [["radioAGC", "SLOW"]])
    }

    // The radio takes only open or closed: in FM the page says where the
    // level is set and offers no level it would never send.
    function test_fm_squelch_level_is_left_to_the_radio() {
        var level = child("fmSquelchLevel")
        verify(!level.visible)
        verify(bridgeSpy.raise("channel", ["CH1", "ALE1", "FM", 7102000.0, true]))
        verify(level.visible)
        compare(level.text, "Set at the radio")
        verify(level.value === undefined)
        compare(main.fmSqlLevel, "-60")
        compare(bridgeSpy.count("modSetting"), 0)
    }

    function test_two_requests_in_a_row_are_answered_in_order() {
        var box = child("modeBox")
        box.currentIndex = 1
        box.activated(1)
        child("squelchButton").clicked()
        // The first (mode) is refused, the second (squelch) accepted.
        refuse()
        accept()
        accept()
        compare(main.mode, "USB")
        compare(main.sql, "S")
    }

    function test_release_opens_the_assets_dialog_once_the_radio_let_go() {
        child("releaseButton").clicked()
        compare(requests(), ["releaseAssets"])
        var dialog = windowChild("assetsDialog")
        verify(!dialog.visible)
        accept()
        verify(!main.acquiredAssets)
        tryVerify(function() { return dialog.opened })
        verify(!child("releaseButton").enabled)
        dialog.accept()
        compare(bridgeSpy.count("acquireAssets"), 1)
    }

    function test_channel_steps_and_scan() {
        page.operatorPressed("▲")
        page.operatorPressed("▼")
        compare(requests(), ["channelUp", "channelDown"])
        refuse()
        verify(child("radioError").text.indexOf("Channel change refused") === 0)
        bridgeSpy.clear()
        child("scanButton").clicked()
        tryVerify(function() { return windowChild("scanNetworkSelectDrawer").opened })
        compare(bridgeSpy.count("setScan"), 0)
        main.user_scan_mode = true
        compare(child("scanButton").text, "Stop Scan")
        child("scanButton").clicked()
        compare(bridgeSpy.callsOf("setScan"), [[false]])
        // The scan state follows the radio's own event.
        verify(main.user_scan_mode)
        verify(bridgeSpy.raise("userScanMode", [false]))
        compare(child("scanButton").text, "Scan")
    }

    function test_openers() {
        // Tune: asks first, then sends the carrier on the current channel.
        child("tuneButton").clicked()
        var tune = child("tuneDialog")
        tryVerify(function() { return tune.opened })
        compare(bridgeSpy.count("send_tune"), 0)
        tune.accept()
        compare(bridgeSpy.callsOf("send_tune"), [["CH1", 5000]])
        // Transmit off: no tune, sounding or test.
        main.transmit_enabled = false
        verify(!child("tuneButton").enabled)
        verify(!child("soundButton").enabled)
        verify(!child("channelTestButton").enabled)
        main.transmit_enabled = true
        // CW identification without a primary address on the network.
        child("cwIdButton").clicked()
        var error = windowChild("cwErrorDialog")
        tryVerify(function() { return error.opened })
        verify(error.text.indexOf("No primary address") === 0)
        error.close()
        // The modem speed dialog, which stores the choice and shows it once
        // the store kept it.
        child("modemSpeedButton").clicked()
        var speed = windowChild("modemSpeedDialog")
        tryVerify(function() { return speed.opened })
        speed.choose(8)
        compare(bridgeSpy.callsOf("modSetting"), [["ms110aSpeedTx", "1200S"]])
        compare(child("modemSpeedButton").text, "110A Speed")
        verify(bridgeSpy.raise("settingsDbModSetting", ["ms110aSpeedTx", "1200S", true, ""]))
        compare(child("modemSpeedButton").text, "110A 1200S")
        speed.close()
        // Check propagation opens the palette on "checkprop".
        child("checkPropButton").clicked()
        compare(bridgeSpy.callsOf("cliCmdExecute"), [["checkprop"]])
    }

    function test_quick_channels_tune() {
        main.quickRadioChannelButton2Name = "Twenty"
        main.quickRadioChannelButton2Chan = "CH3"
        verify(!child("quickButton1").visible)
        verify(child("quickButton2").visible)
        child("quickButton2").clicked()
        compare(bridgeSpy.callsOf("setFrequency"), [[14109000]])
        // And through the channel drawers.
        bridgeSpy.clear()
        var networks = windowChild("quickNetworkSelectDrawer")
        networks.open()
        tryVerify(function() { return networks.opened })
        networks.choose("ALE1")
        var channels = windowChild("quickChannelSelectDrawer")
        tryVerify(function() { return channels.opened })
        channels.choose("CH1")
        compare(bridgeSpy.callsOf("setFrequency"), [[7102000]])
    }
}
