import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2
import "settings_controls.js" as Controls

// The CCIR 493-4 page: each control shows its stored value, stores the
// operator's change with its live request, refuses what cannot be an
// address, and leaving before the replies stores nothing.
TestCase {
    id: test
    name: "CcirSettings"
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
        page = stack.push("qrc:/qml/CCIRSettingsPage.qml", {}, StackView.Immediate)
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
    function reply(key, value) { verify(bridgeSpy.raise("settingsDbGetSetting", [key, value])) }

    function test_asks_for_its_settings() {
        stack.pop(StackView.Immediate)
        bridgeSpy.clear()
        page = stack.push("qrc:/qml/CCIRSettingsPage.qml", {}, StackView.Immediate)
        compare(bridgeSpy.callsOf("getSetting").map(function(a) { return a[0] }),
                ["selCallEnable", "myAddr", "myAddr6", "ScCallDetectThreshold", "CallTimeout"])
    }

    function test_controls_data() {
        return [
            { tag: "decoding on", control: "selCallBox", key: "selCallEnable", stored: "0", shows: false,
              input: true, calls: [["modSetting", "selCallEnable", "1"]] },
            { tag: "decoding off", control: "selCallBox", key: "selCallEnable", stored: "1", shows: true,
              input: false, calls: [["modSetting", "selCallEnable", "0"]] },
            { tag: "4-digit address", control: "myAddrField", key: "myAddr", stored: "3999", shows: "3999",
              input: "1234", calls: [["modSetting", "myAddr", "1234"], ["set_address", "1234", "", "", ""]],
              property: "myAddr" },
            { tag: "6-digit address", control: "myAddr6Field", key: "myAddr6", stored: "33999", shows: "33999",
              input: " 123456", calls: [["modSetting", "myAddr6", "123456"], ["set_address", "", "123456", "", ""]],
              property: "myAddr6" },
            { tag: "threshold in the modem's unit", control: "thresholdSpin", key: "ScCallDetectThreshold",
              stored: "50", shows: 50, input: 20,
              calls: [["modSetting", "ScCallDetectThreshold", "20"], ["set_selcall_call_detect_threshold", 20]] },
            { tag: "call timeout", control: "callTimeoutSpin", key: "CallTimeout", stored: "360", shows: 360,
              input: 120, calls: [["modSetting", "CallTimeout", "120"], ["set_selcall_call_timeout", 120000]] },
            { tag: "same address again", control: "myAddrField", key: "myAddr", stored: "3999", shows: "3999",
              input: "3999", calls: [] },
        ]
    }
    function test_controls(data) {
        var control = child(data.control)
        verify(!control.enabled, "editable before its value loaded")
        reply(data.key, data.stored)
        verify(control.enabled)
        bridgeSpy.clear()
        Controls.operate(test, control, data.shows, data.input)
        compare(bridgeSpy.calls(), Controls.asCalls(data.calls.slice(0, 1)), "nothing goes live before the store kept it")
        Controls.answerStores(bridgeSpy, true)
        compare(bridgeSpy.calls(), Controls.asCalls(data.calls))
        if (data.property)
            compare(main[data.property], data.input.trim())
    }

    function test_refused_addresses_data() {
        return [
            { tag: "short", control: "myAddrField", key: "myAddr", input: "123", error: "The 4-digit address is four digits." },
            { tag: "letters", control: "myAddrField", key: "myAddr", input: "12A4", error: "The 4-digit address is four digits." },
            { tag: "6 too short", control: "myAddr6Field", key: "myAddr6", input: "1234", error: "The 6-digit address is five or six digits." },
            { tag: "6 not digits", control: "myAddr6Field", key: "myAddr6", input: "12-456", error: "The 6-digit address is five or six digits." },
        ]
    }
    function test_refused_addresses(data) {
        var control = child(data.control)
        reply(data.key, "0000")
        bridgeSpy.clear()
        control.apply(data.input)
        compare(control.error, data.error)
        compare(bridgeSpy.calls(), [])
    }

    function test_leaving_early_stores_nothing() {
        child("thresholdSpin").value = 10
        child("thresholdSpin").spinBox.valueModified()
        child("myAddrField").apply("1234")
        stack.pop(StackView.Immediate)
        wait(0)
        compare(bridgeSpy.count("modSetting"), 0)
        compare(bridgeSpy.count("set_address"), 0)
        compare(bridgeSpy.count("set_selcall_call_detect_threshold"), 0)
    }
}
