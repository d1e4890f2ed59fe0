import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The keypad page in the whole window at the window's own size: its forms
// can be reached and used with the pointer, and the address follows the
// network's dialect.
TestCase {
    id: test
    name: "KeyPad"
    when: windowShown

    property var main: null
    property var app: null
    property var keypad: null

    function init() {
        bridgeSpy.answer("fullScreen", false)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        app = findChild(main, "appWindow")
        tryVerify(function() { return bridgeSpy.count("openCtrlConnection") > 0 }, 5000)
        // The engine link is up: no "Reconnecting..." over the page.
        verify(bridgeSpy.raise("ctrlConnected", []))
        tryVerify(function() { return !findChild(app, "connectingDialog").visible })
        main.networkNames = ["ALE1", "AQC1", "CCIR1", "CODAN1"]
        main.networkTypes = ["6", "5", "4", "1"]
        main.networkChannels = ["CH1,CH2", "CH1", "CH3", "CH3"]
        main.networkVoices = [true, false, false, false]
        main.channelNames = ["CH1", "CH2", "CH3"]
        main.channelFrequencies = [7100000, 10100000, 5400000]
        main.channelModes = ["USB", "USB", "USB"]
        main.aleSelfAddrs = ["W1ME", "W1ME"]
        main.aleSelfNetworks = ["ALE1", "AQC1"]
        main.aleSelfPrimaries = [true, true]
        main.myAddr = "5678"
        main.myAddr6 = "567890"
        main.currentChannel = "CH3"
        keypad = findChild(app, "keyPadPage")
        verify(keypad)
        app.selectKeyPadPage()
        tryVerify(function() { return findChild(app, "keyPadStack").visible })
        bridgeSpy.clear()
    }
    function cleanup() {
        findChild(main, "callWindow").close()
        main.destroy()
        main = null
    }
    function child(name) {
        var found = findChild(keypad, name)
        verify(found !== null, "no " + name)
        return found
    }
    function kindIndex(kind) {
        for (var i = 0; i < keypad.kinds.length; i++)
            if (keypad.kinds[i].kind === kind)
                return i
        return -1
    }
    function dial(network, kind) {
        child("networkChoice").currentIndex = main.networkNames.indexOf(network)
        child("kindChoice").currentIndex = kindIndex(kind)
        verify(keypad.kind === kind, kind + " on " + network)
    }
    function sent() {
        return bridgeSpy.calls().filter(function(c) { return c.name.indexOf("send_") === 0 })
    }
    // The part of an item the operator can see and click: inside the page
    // area, not under the tab bar.
    function reachable(item) {
        var stack = findChild(app, "keyPadStack")
        var bar = findChild(app, "buttonBar")
        var top = item.mapToItem(null, 0, 0).y
        var bottom = item.mapToItem(null, 0, item.height).y
        var areaTop = stack.mapToItem(null, 0, 0).y
        var areaBottom = Math.min(stack.mapToItem(null, 0, stack.height).y,
                                  bar.visible ? bar.mapToItem(null, 0, 0).y : app.height)
        return top >= areaTop && bottom <= areaBottom
    }

    // Every form at the default size, the tallest being the CCIR page with
    // its message and digit keys: the call button is whole above the tab
    // bar and a click on it places the call.
    function test_each_form_fits_the_default_window_data() {
        return [
            { tag: "ALE call", net: "ALE1", kind: "call", address: "K1ABC", sends: "send_ale_call" },
            { tag: "ALE message", net: "ALE1", kind: "page", address: "K1ABC", text: "HELLO",
              sends: "send_ale_call" },
            { tag: "CCIR call", net: "CCIR1", kind: "call", address: "1234", sends: "send_selective" },
            { tag: "CCIR page", net: "CCIR1", kind: "page", address: "1234", text: "QRV?",
              sends: "send_page" },
            { tag: "CCIR emergency", net: "CCIR1", kind: "emergency", address: "1234",
              sends: "send_emergency_location" },
        ]
    }
    function test_each_form_fits_the_default_window(data) {
        compare(app.width, 640)
        compare(app.height, 580)
        dial(data.net, data.kind)
        keypad.setAddress(data.address)
        if (data.text !== undefined)
            child("messageField").text = data.text
        // An error line under the keys must not push the button out either.
        keypad.errorText = "A selective call needs a 4 or 6 digit address."
        waitForRendering(keypad)
        var button = child("callButton")
        verify(reachable(button), "call button at " + button.mapToItem(null, 0, 0).y
               + ", tab bar at " + findChild(app, "buttonBar").y)
        mouseClick(button)
        compare(sent().length, 1, keypad.errorText)
        compare(sent()[0].name, data.sends)
    }

    // A window made smaller than the form scrolls the form: the call button
    // can be brought into view and used.
    function test_the_form_scrolls_in_a_short_window() {
        app.height = 400
        dial("CCIR1", "page")
        keypad.setAddress("1234")
        child("messageField").text = "QRV?"
        waitForRendering(keypad)
        var flick = child("keyPadFlick")
        verify(flick.contentHeight > flick.height)
        var button = child("callButton")
        verify(!reachable(button))
        flick.contentY = flick.contentHeight - flick.height
        waitForRendering(keypad)
        verify(reachable(button))
        mouseClick(button)
        compare(sent().length, 1, keypad.errorText)
        compare(sent()[0].name, "send_page")
    }

    // A call the link controller put on a channel of its choice (AUTO) is
    // redialled from its page on AUTO again, after its link came and went,
    // without asking for a channel. A new call from the keypad takes the
    // keypad's channel.
    function test_redial_goes_out_on_the_calls_channel() {
        dial("ALE1", "call")
        keypad.setAddress("K1ABC")
        compare(keypad.channel, "AUTO")
        verify(keypad.call(), keypad.errorText)
        var page = findChild(main, "selectiveCallPage")
        verify(bridgeSpy.raise("linked", [["K1ABC", "W1ME", "", 6, 0, 0, 20, 15, 7100000, "CH1", "ALE1",
                                           1700000000], 0, [], []]))
        compare(page.phase, "linked")
        verify(bridgeSpy.raise("notInLink", [7100000]))
        compare(page.phase, "ended")
        bridgeSpy.clear()
        page.operatorPressed("C")
        var drawer = findChild(app, "callSelectDrawer")
        verify(!drawer.visible && !drawer.opened)
        compare(sent().length, 1)
        compare(sent()[0].name, "send_ale_call")
        compare(sent()[0].args[3], ["AUTO"])
        compare(page.phase, "calling")
        page.abortCall()

        // Another call from the keypad goes out on the keypad's channel.
        bridgeSpy.clear()
        keypad.channel = "CH2"
        verify(keypad.call(), keypad.errorText)
        compare(sent()[0].args[3], ["CH2"])
    }

    // An address belongs to its dialect: moving between ALE and CCIR 493-4
    // networks empties it, moving within one keeps it.
    function test_the_address_follows_the_dialect_data() {
        return [
            { tag: "ALE to CCIR", from: "ALE1", address: "BRAVO", to: "CCIR1", kept: "" },
            { tag: "CCIR to ALE", from: "CCIR1", address: "1234", to: "ALE1", kept: "" },
            { tag: "AQC-ALE to CCIR", from: "AQC1", address: "K1ABC", to: "CODAN1", kept: "" },
            { tag: "ALE to AQC-ALE", from: "ALE1", address: "BRAVO", to: "AQC1", kept: "BRAVO" },
            { tag: "CCIR to CODAN", from: "CCIR1", address: "123456", to: "CODAN1", kept: "123456" },
        ]
    }
    function test_the_address_follows_the_dialect(data) {
        child("networkChoice").currentIndex = main.networkNames.indexOf(data.from)
        var field = child("addressField")
        field.text = data.address
        field.textEdited()
        compare(keypad.address, data.address)
        child("networkChoice").currentIndex = main.networkNames.indexOf(data.to)
        compare(keypad.address, data.kept)
        compare(field.text, data.kept)
    }
}
