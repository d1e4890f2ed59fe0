import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The emergency page: the address, the chain switch and the EMCOMM alert
// show the window's values, store only the operator's change, and refuse
// an address that is not four digits.
TestCase {
    id: test
    name: "EmergencySettings"
    when: windowShown

    property var main: null
    property var stack: null
    property var page: null

    function init() {
        bridgeSpy.answer("fullScreen", false)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        tryVerify(function() { return bridgeSpy.count("openCtrlConnection") > 0 })
        verify(bridgeSpy.raise("ctrlConnected", []))
        main.configStore("emergencyAddr", "0911")
        main.configStore("emergencyChainEnable", 1)
        main.emergencyAddr = "0911"
        main.emergencyChainEnable = true
        main.call_alert_emcomm_source = ":/ZV_Ringer_Bell_1a.wav"
        findChild(main, "appWindow").selectSettingsPage()
        stack = findChild(main, "settingsStack")
        page = stack.push("qrc:/qml/EmergencySettingsPage.qml", {}, StackView.Immediate)
        verify(page !== null)
        bridgeSpy.clear()
    }
    function cleanup() {
        main.destroy()
        main = null
    }
    function child(name) {
        var found = findChild(page, name)
        verify(found !== null, "no " + name)
        return found
    }

    function test_shows_the_window_values_and_stores_nothing_untouched() {
        compare(child("addressField").text, "0911")
        // Emergency calls are not relayed: the stored switch shows, cannot
        // be changed, and says so.
        verify(child("chainBox").checked)
        verify(!child("chainBox").enabled)
        compare(child("chainNote").text, "Not used: this station does not relay emergency calls.")
        compare(child("alertCombo").currentText, "ZV Ringer")
        main.configStore("emergencyAddr", "1234")
        child("addressField").editingFinished()
        stack.pop(StackView.Immediate)
        wait(0)
        compare(String(main.configRead("emergencyAddr")), "1234")
        compare(Number(main.configRead("emergencyChainEnable")), 1)
    }

    function test_address_data() {
        return [
            { tag: "four digits", input: "0999", stored: 999, error: "" },
            { tag: "three digits", input: "999", stored: 911, error: "The emergency address is four digits." },
            { tag: "letters", input: "09A9", stored: 911, error: "The emergency address is four digits." },
        ]
    }
    function test_address(data) {
        page.applyAddress(data.input)
        compare(child("addressError").text, data.error)
        // The store's INTEGER column keeps a number; the window pads it.
        compare(Number(main.configRead("emergencyAddr")), data.stored)
        compare(main.emergencyAddr, data.error === "" ? data.input : "0911")
    }

    function test_alert_and_play() {
        child("alertCombo").currentIndex = 4
        child("alertCombo").activated(4)
        compare(main.call_alert_emcomm_source, ":/ZV_PING_1a.wav")
        compare(Number(main.configRead("emcommAlert")), 4)
        child("playButton").clicked()
        compare(bridgeSpy.callsOf("operator_play"), [[":/300_1500Hz_Whoop_1sec_1a.wav"]])
    }
}
