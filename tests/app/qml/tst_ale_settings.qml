import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2
import "settings_controls.js" as Controls

// The ALE page: every timing and switch shows its stored value, stores the
// operator's change and, once the store kept it, sends the live request
// that goes with it, in the unit the link controller or the modem takes; a
// refusal puts the stored value back and says why; leaving early stores
// nothing.
TestCase {
    id: test
    name: "AleSettings"
    when: windowShown

    property var main: null
    property var stack: null
    property var page: null

    function init() {
        bridgeSpy.clear()
        bridgeSpy.answer("fullScreen", false)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        tryVerify(function() { return bridgeSpy.count("openCtrlConnection") > 0 })
        findChild(main, "appWindow").selectSettingsPage()
        stack = findChild(main, "settingsStack")
        bridgeSpy.clear()
        page = stack.push("qrc:/qml/AleSettingsPage.qml", {}, StackView.Immediate)
        verify(page !== null)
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

    function test_controls_data() {
        return [
            { tag: "link timeout", control: "linkTimeoutSpin", key: "LinkTimeout", stored: "360", shows: 360, input: 120,
              live: [["set_ale_link_timeout", 120000]] },
            { tag: "call response", control: "callResponseSpin", key: "CallResponseTimeout", stored: "7000", shows: 7000,
              input: 9000, live: [["set_ale_call_response_timeout", 9000]] },
            { tag: "call ack", control: "callAckSpin", key: "CallAckTimeout", stored: "5000", shows: 5000, input: 6000,
              live: [["set_ale_call_ack_timeout", 6000]] },
            { tag: "call retries", control: "callRetrySpin", key: "CallRetryCount", stored: "2", shows: 2, input: 4,
              live: [["set_ale_call_retry_count", 4]] },
            { tag: "arq response", control: "arqResponseSpin", key: "ArqResponseTimeout", stored: "2000", shows: 2000,
              input: 2500, live: [["set_aqc_arq_response_timeout", 2500]] },
            { tag: "arq retries", control: "arqRetrySpin", key: "ArqRetryCount", stored: "6", shows: 6, input: 3,
              live: [["set_aqc_arq_retry_count", 3]] },
            { tag: "anycall", control: "anycallBox", key: "EnableAnycall", stored: "0", shows: false, input: true,
              live: [["set_anycall_enable", true]] },
            { tag: "allcall off", control: "allcallBox", key: "EnableAllcall", stored: "1", shows: true, input: false,
              live: [["set_allcall_enable", false]] },
            { tag: "lbt", control: "lbtBox", key: "EnableLbt", stored: "1", shows: true, input: false,
              live: [["set_lbt_enable", false]] },
            { tag: "lbt time", control: "lbtSpin", key: "LbtTimeout", stored: "3", shows: 3, input: 5,
              live: [["set_lbt_timeout", 5000]] },
            { tag: "sounding", control: "soundingBox", key: "EnableSounding", stored: "0", shows: false, input: true,
              live: [["set_sounding_enable", true]], property: "sound_enabled", value: true },
            { tag: "lqa exchange", control: "lqaExchangeBox", key: "AleLqaExchange", stored: "0", shows: false,
              input: true, live: [["set_ale_lqa_exchange_enable", true]] },
            { tag: "lqa decay", control: "lqaDecaySpin", key: "LQADecay", stored: "7", shows: 7, input: 3, live: [],
              property: "lqa_decay", value: 3 },
            { tag: "lqa window", control: "lqaWindowSpin", key: "LQAWindow", stored: "2", shows: 2, input: 6, live: [],
              property: "lqa_window", value: 6 },
            // The modem applies the stored percentage as a fraction.
            { tag: "call detect threshold", control: "thresholdSpin", key: "AleCallDetectThreshold", stored: "30",
              shows: 30, input: 45, live: [["set_call_detect_threshold", 0.45]] },
            { tag: "short preamble", control: "preambleShortSpin", key: "PreambleShort", stored: "2", shows: 2, input: 4,
              live: [], property: "preamble_short", value: 4000 },
            { tag: "vox preamble", control: "voxPreambleSpin", key: "VoxPreamble", stored: "0", shows: 0, input: 300,
              live: [] },
            { tag: "auto scan", control: "autoScanSpin", key: "AutoScanTimeout", stored: "0", shows: 0, input: 60,
              live: [["set_auto_scan_timeout", 60000]] },
            { tag: "hang-up sound", control: "hangupSoundBox", key: "UseHangupSound", stored: "0", shows: false,
              input: true, live: [["set_use_hangup_sound", true, 0]] },
            { tag: "hang-up sound length", control: "hangupLengthSpin", key: "HangupSoundLength", stored: "0", shows: 0,
              input: 3, live: [["set_use_hangup_sound", false, 3000]] },
            { tag: "cw id on hang-up", control: "cwIdBox", key: "cwIdOnHangup", stored: "1", shows: true, input: false,
              live: [], property: "cwIdOnHangup", value: false },
        ]
    }
    function test_controls(data) {
        var control = child(data.control)
        verify(!control.enabled, "editable before its value loaded")
        verify(bridgeSpy.raise("settingsDbGetSetting", [data.key, data.stored]))
        verify(control.enabled)
        bridgeSpy.clear()
        Controls.operate(test, control, data.shows, data.input)
        var stored = typeof data.input === "boolean" ? (data.input ? "1" : "0") : String(data.input)
        compare(bridgeSpy.calls(), [{ name: "modSetting", args: [data.key, stored] }],
                "nothing goes live before the store kept it")
        if (data.property)
            verify(main[data.property] !== data.value, "the window keeps nothing before the store kept it")
        Controls.answerStores(bridgeSpy, true)
        var calls = bridgeSpy.calls()
        compare(calls.length, 1 + data.live.length)
        for (var i = 0; i < data.live.length; i++) {
            compare(calls[1 + i].name, data.live[i][0])
            for (var a = 1; a < data.live[i].length; a++)
                fuzzyCompare(calls[1 + i].args[a - 1], data.live[i][a], 1e-6)
        }
        if (data.property)
            compare(main[data.property], data.value)
    }

    function test_a_refused_change_shows_the_stored_value_and_why() {
        verify(bridgeSpy.raise("settingsDbGetSetting", ["LinkTimeout", "360"]))
        verify(bridgeSpy.raise("settingsDbGetSetting", ["EnableAnycall", "0"]))
        bridgeSpy.clear()
        Controls.operate(test, child("linkTimeoutSpin"), 360, 120)
        Controls.operate(test, child("anycallBox"), false, true)
        Controls.answerStores(bridgeSpy, false, "attempt to write a readonly database")
        compare(child("linkTimeoutSpin").value, 360)
        verify(!child("anycallBox").checked)
        compare(bridgeSpy.count("set_ale_link_timeout"), 0)
        compare(bridgeSpy.count("set_anycall_enable"), 0)
        // The window asks the store again, and its status line names the
        // setting as the page does, with the store's words.
        compare(bridgeSpy.callsOf("getSetting"), [["LinkTimeout"], ["EnableAnycall"]])
        var status = findChild(main, "statusLine")
        verify(status.visible)
        compare(status.text, "Answer ANYCALL was not stored: attempt to write a readonly database. The stored value is shown.")
        // Stored after all: the live request goes, and the next change is
        // the operator's again.
        bridgeSpy.clear()
        Controls.operate(test, child("linkTimeoutSpin"), 360, 90)
        Controls.answerStores(bridgeSpy, true)
        compare(bridgeSpy.callsOf("set_ale_link_timeout"), [[90000]])
        compare(child("linkTimeoutSpin").value, 90)
    }

    function test_the_short_address_switch_is_gone() {
        // The networks' own flag is what the engine filters with.
        compare(findChild(page, "filterBox"), null)
        verify(bridgeSpy.callsOf("getSetting").every(function(a) { return a[0] !== "FilterShortAddrs" }))
    }

    function test_leaving_early_stores_nothing() {
        child("linkTimeoutSpin").value = 100
        child("linkTimeoutSpin").spinBox.valueModified()
        child("anycallBox").toggled()
        stack.pop(StackView.Immediate)
        wait(0)
        compare(bridgeSpy.count("modSetting"), 0)
        compare(bridgeSpy.count("set_ale_link_timeout"), 0)
    }
}
