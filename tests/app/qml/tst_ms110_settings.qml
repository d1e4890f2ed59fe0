import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2
import "settings_controls.js" as Controls

// The MIL-STD-188-110 page: each control shows its stored value and
// stores the operator's change under the key the modem reads; addresses,
// texts and the announcement destination are checked first, a broadcast
// destination only when chosen; leaving early stores nothing.
TestCase {
    id: test
    name: "Ms110Settings"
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
        page = stack.push("qrc:/qml/Ms110SettingsPage.qml", {}, StackView.Immediate)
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

    function test_asks_for_the_modem_keys() {
        var keys = bridgeSpy.callsOf("getSetting").map(function(a) { return a[0] })
        verify(keys.indexOf("modemDataServerProtocol") >= 0)
        verify(keys.indexOf("modemServerProtocol") < 0)
        compare(keys.length, 16)
    }

    function test_controls_data() {
        return [
            { tag: "enable", control: "enableBox", key: "ms110aEnable", stored: "1", shows: true, input: false, value: "0" },
            { tag: "zeros eom", control: "zerosEomBox", key: "ms110aZerosEomEnable", stored: "1", shows: true, input: false, value: "0" },
            { tag: "md", control: "mdBox", key: "modemDataServerMd", stored: "0", shows: false, input: true, value: "1" },
            { tag: "tx speed", control: "speedTxChoice", key: "ms110aSpeedTx", stored: "600L", shows: "600L", input: "2400S", value: "2400S" },
            { tag: "rx speed", control: "speedRxChoice", key: "ms110aSpeedRx", stored: "600L", shows: "600L", input: "4800U", value: "4800U" },
            { tag: "data mode", control: "dataModeChoice", key: "ms110aDataMode", stored: "DATA_MODE_SYNC_LSB",
              shows: "DATA_MODE_SYNC_LSB", input: "DATA_MODE_ASYNC_ASCII_MSB", value: "DATA_MODE_ASYNC_ASCII_MSB" },
            { tag: "protocol", control: "protocolChoice", key: "modemDataServerProtocol", stored: "MS-DMT",
              shows: "MS-DMT", input: "STANAG-5066", value: "STANAG-5066" },
            { tag: "protocol AF-DM", control: "protocolChoice", key: "modemDataServerProtocol", stored: "STANAG-5066",
              shows: "STANAG-5066", input: "AF-DM", value: "AF-DM" },
            { tag: "port", control: "portSpin", key: "nossModemServerPort", stored: "63023", shows: 63023, input: 5000, value: "5000" },
            { tag: "listen address", control: "listenAddressField", key: "nossModemServerAddress", stored: "127.0.0.1",
              shows: "127.0.0.1", input: "192.168.1.20", value: "192.168.1.20" },
            { tag: "all interfaces", control: "listenAddressField", key: "nossModemServerAddress", stored: "127.0.0.1",
              shows: "127.0.0.1", input: "0.0.0.0", value: "0.0.0.0" },
            { tag: "variance", control: "varianceField", key: "ms110aDcdLossEomVariance", stored: "2.0", shows: "2.0",
              input: "3.5", value: "3.5" },
            { tag: "advert text", control: "advertTextField", key: "modemServerMsDmtAdvertString", stored: "ULM",
              shows: "ULM", input: "STN 1", value: "STN 1" },
            { tag: "advert to loopback", control: "advertDestField", key: "modemServerMsDmtAdvertDest",
              stored: "255.255.255.255:5000", shows: "255.255.255.255:5000", input: "127.0.0.1:5001", value: "127.0.0.1:5001" },
        ]
    }
    function test_controls(data) {
        var control = child(data.control)
        verify(!control.enabled, "editable before its value loaded")
        reply(data.key, data.stored)
        verify(control.enabled)
        bridgeSpy.clear()
        Controls.operate(test, control, data.shows, data.input)
        compare(bridgeSpy.callsOf("modSetting"), [[data.key, data.value]])
    }

    // The control port is the data port + 1: the page takes data ports up
    // to 65534 only, and a stored 65535 (with which the modem starts no
    // server) is told, not written back.
    function test_data_port_leaves_room_for_the_control_port() {
        var spin = child("portSpin")
        reply("nossModemServerPort", "65535")
        verify(child("portNote").visible)
        verify(child("portNote").text.indexOf("65535") >= 0, child("portNote").text)
        compare(spin.value, 65534)
        compare(bridgeSpy.count("modSetting"), 0)

        spin.value = 65535
        spin.spinBox.valueModified()
        compare(bridgeSpy.callsOf("modSetting"), [["nossModemServerPort", "65534"]])
        Controls.answerStores(bridgeSpy, true)
        verify(!child("portNote").visible)

        reply("nossModemServerPort", "0")
        verify(child("portNote").visible)
        reply("nossModemServerPort", "1")
        verify(!child("portNote").visible)
    }

    function test_data_modes_read_as_words() {
        var choice = child("dataModeChoice")
        reply("ms110aDataMode", "DATA_MODE_SYNC_LSB")
        compare(choice.combo.currentText, "Synchronous, least significant bit first")
        for (var i = 0; i < choice.combo.count; i++)
            verify(choice.combo.textAt(i).indexOf("DATA_MODE") < 0, choice.combo.textAt(i))
        // Stored as the modem's names all the same.
        bridgeSpy.clear()
        Controls.operate(test, choice, "DATA_MODE_SYNC_LSB", "DATA_MODE_SYNC_ASCII_MSB")
        compare(bridgeSpy.callsOf("modSetting"), [["ms110aDataMode", "DATA_MODE_SYNC_ASCII_MSB"]])
        compare(choice.combo.currentText, "Synchronous ASCII, most significant bit first")
    }

    function test_refusals_data() {
        return [
            { tag: "public listen address", control: "listenAddressField", key: "nossModemServerAddress", input: "8.8.8.8" },
            { tag: "no address", control: "listenAddressField", key: "nossModemServerAddress", input: "localhost" },
            { tag: "address out of range", control: "listenAddressField", key: "nossModemServerAddress", input: "127.0.0.256" },
            { tag: "variance zero", control: "varianceField", key: "ms110aDcdLossEomVariance", input: "0" },
            { tag: "variance text", control: "varianceField", key: "ms110aDcdLossEomVariance", input: "two" },
            { tag: "advert markup", control: "advertTextField", key: "modemServerMsDmtAdvertString", input: "<ULM>" },
            { tag: "advert empty", control: "advertTextField", key: "modemServerMsDmtAdvertString", input: "" },
            { tag: "broadcast not chosen", control: "advertDestField", key: "modemServerMsDmtAdvertDest", input: "192.168.1.255:5000",
              stored: "127.0.0.1:5000" },
            { tag: "destination without port", control: "advertDestField", key: "modemServerMsDmtAdvertDest", input: "127.0.0.1" },
            { tag: "destination port 0", control: "advertDestField", key: "modemServerMsDmtAdvertDest", input: "127.0.0.1:0" },
            { tag: "public destination", control: "advertDestField", key: "modemServerMsDmtAdvertDest", input: "8.8.8.8:5000" },
        ]
    }
    function test_refusals(data) {
        var control = child(data.control)
        reply(data.key, data.stored === undefined ? "127.0.0.1:5000" : data.stored)
        bridgeSpy.clear()
        control.apply(data.input)
        verify(control.error !== "", "no refusal shown")
        compare(bridgeSpy.calls(), [])
    }

    function test_broadcast_only_when_chosen() {
        reply("modemServerMsDmtAdvertDest", "127.0.0.1:5000")
        verify(!child("broadcastBox").checked)
        child("broadcastBox").checked = true
        bridgeSpy.clear()
        child("advertDestField").apply("192.168.1.255:5000")
        compare(bridgeSpy.callsOf("modSetting"), [["modemServerMsDmtAdvertDest", "192.168.1.255:5000"]])
        // A stored broadcast shows as chosen.
        reply("modemServerMsDmtAdvertDest", "255.255.255.255:5000")
        verify(child("broadcastBox").checked)
    }

    function test_leaving_early_stores_nothing() {
        child("protocolChoice").combo.activated(1)
        child("enableBox").toggled()
        stack.pop(StackView.Immediate)
        wait(0)
        compare(bridgeSpy.count("modSetting"), 0)
    }
}
