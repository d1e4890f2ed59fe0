import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2
import "qrc:/qml/message_request.js" as Requests

// The keypad, the outgoing and the inbound call pages in the whole window,
// driven by scripted link events of the fake bridge.
TestCase {
    id: test
    name: "CallPages"
    when: windowShown

    property var main: null
    property var app: null
    property var keypad: null
    property var outgoing: null
    property var inbound: null
    property var records: []

    function recorder() {
        function note(name) {
            return function() {
                records.push([name].concat(Array.prototype.slice.call(arguments)))
                return name === "getMissedCount" ? 4 : undefined
            }
        }
        return { newEvent: note("newEvent"), deleteEventsOlderThan: note("deleteEventsOlderThan"),
                 updateStatus: note("updateStatus"), getMissedCount: note("getMissedCount") }
    }

    function init() {
        bridgeSpy.answer("fullScreen", false)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        app = findChild(main, "appWindow")
        tryVerify(function() { return bridgeSpy.count("openCtrlConnection") > 0 }, 5000)
        records = []
        app.events.callRecords = recorder()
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
        // The store keeps times to the second: the messages earlier cases
        // sent would tie with this case's as the newest.
        var conv = findChild(main, "convModel")
        for (var c of [["1234", "CCIR1"], ["K1ABC", "ALE1"], ["K1ABC", "AQC1"]])
            conv.deleteConversation(c[0], c[1])
        keypad = findChild(app, "keyPadPage")
        outgoing = findChild(main, "selectiveCallPage")
        inbound = findChild(main, "inboundCallPage")
        verify(keypad && outgoing && inbound)
        bridgeSpy.clear()
    }
    function cleanup() {
        findChild(main, "callWindow").close()
        main.destroy()
        main = null
    }
    function raise(signal, args) {
        verify(bridgeSpy.raise(signal, args === undefined ? [] : args), signal)
    }
    function sent() {
        return bridgeSpy.calls().filter(function(c) { return c.name.indexOf("send_") === 0 })
    }
    function kindIndex(kind) {
        for (var i = 0; i < keypad.kinds.length; i++)
            if (keypad.kinds[i].kind === kind)
                return i
        return -1
    }
    function dial(network, kind, address, message) {
        findChild(keypad, "networkChoice").currentIndex = main.networkNames.indexOf(network)
        var k = kindIndex(kind)
        verify(k >= 0, kind + " on " + network)
        findChild(keypad, "kindChoice").currentIndex = k
        keypad.setAddress(address)
        keypad.message = message === undefined ? "" : message
    }
    // to, from, message, selcall type, message type, category, ber, sinad,
    // frequency, channel, network, time
    function linkStatus(from, to, type) {
        return [to, from, "", type, 0, 0, 20, 15, 7100000, "CH1", "ALE1", 1700000000]
    }

    // ---- keypad ----

    function test_keypad_refuses_data() {
        return [
            { tag: "ALE, empty", net: "ALE1", kind: "call", address: "" },
            { tag: "ALE, outside the character set", net: "ALE1", kind: "call", address: "K1-AB" },
            { tag: "ALE, blank inside", net: "ALE1", kind: "call", address: "K1 AB" },
            { tag: "ALE, 16 characters", net: "ALE1", kind: "call", address: "ABCDEFGHIJKLMNOP" },
            { tag: "AQC, outside the character set", net: "AQC1", kind: "call", address: "K1AB?" },
            { tag: "CCIR, 3 digits", net: "CCIR1", kind: "call", address: "123" },
            { tag: "CCIR, 5 digits", net: "CCIR1", kind: "call", address: "12345" },
            { tag: "CCIR, 7 digits", net: "CCIR1", kind: "call", address: "1234567" },
            { tag: "CCIR, letters", net: "CCIR1", kind: "call", address: "12AB" },
            { tag: "page without text", net: "CCIR1", kind: "page", address: "1234", message: "" },
            { tag: "ALE test on AUTO", net: "ALE1", kind: "test", address: "K1ABC" },
            { tag: "no primary address", net: "ALE1", kind: "call", address: "K1ABC", noPrimary: true },
            { tag: "transmit off", net: "CCIR1", kind: "call", address: "1234", noTx: true },
            { tag: "position request outside a link", net: "CCIR1", kind: "position", address: "1234" },
        ]
    }
    function test_keypad_refuses(data) {
        if (data.noPrimary)
            main.aleSelfPrimaries = [false, true]
        if (data.noTx)
            main.transmit_enabled = false
        dial(data.net, data.kind, data.address, data.message)
        verify(!keypad.call())
        verify(keypad.errorText !== "", "no reason given")
        compare(findChild(keypad, "keypadError").text, keypad.errorText)
        compare(sent(), [])
        verify(!findChild(main, "callWindow").visible)
    }

    function test_keypad_sends_data() {
        return [
            { tag: "ALE call", net: "ALE1", kind: "call", address: "k1abc",
              name: "send_ale_call", args: ["K1ABC", "ALE1", "local", ["AUTO"], false, false, false, false, true] },
            { tag: "ALE call, 15 characters", net: "ALE1", kind: "call", address: "ABCDEFGHIJKLMNO",
              name: "send_ale_call", args: ["ABCDEFGHIJKLMNO", "ALE1", "local", ["AUTO"], false, false, false, false, true] },
            { tag: "ALE message", net: "ALE1", kind: "page", address: "K1ABC", message: "hello",
              name: "send_ale_call", args: ["K1ABC", "HELLO", "ALE1", "local", ["AUTO"], false, false, false, false, false] },
            { tag: "ALE test", net: "ALE1", kind: "test", address: "K1ABC", channel: "CH2",
              name: "send_ale_test", args: ["K1ABC", "ALE1", "local", ["CH2"]] },
            { tag: "AQC-ALE call", net: "AQC1", kind: "call", address: "K1ABC",
              name: "send_aqc_call", args: ["K1ABC", "AQC1", ["AUTO"], false, false, false, false, "local", true] },
            { tag: "selective call, 4 digits", net: "CCIR1", kind: "call", address: "1234",
              name: "send_selective", args: [4, 1000, "1234", "5678", "CCIR1", ["CH3"]] },
            { tag: "selective call, 6 digits", net: "CCIR1", kind: "call", address: "123456",
              name: "send_selective", args: [4, 1000, "123456", "567890", "CCIR1", ["CH3"]] },
            { tag: "channel test", net: "CCIR1", kind: "test", address: "1234",
              name: "send_test", args: [4, 1000, "1234", "5678", "CCIR1", ["CH3"]] },
            { tag: "page", net: "CCIR1", kind: "page", address: "1234", message: "qrv?",
              name: "send_page", args: [4, 1000, "1234", "5678", "QRV?", "CCIR1", ["CH3"]] },
            { tag: "position request inside a selective-call link", net: "CCIR1", kind: "position",
              address: "1234", linked: true, name: "send_location_req", args: [4, 1000, "1234", "5678"] },
            { tag: "emergency", net: "CCIR1", kind: "emergency", address: "1234",
              name: "send_emergency_location", args: [4, 10000, "1234", "5678", 0, 0, 0, ["CH3"]] },
        ]
    }
    function test_keypad_sends(data) {
        if (data.linked)
            raise("linked", [linkStatus("5678", "1234", 4), 0, [], []])
        dial(data.net, data.kind, data.address, data.message)
        if (data.channel !== undefined)
            keypad.channel = data.channel
        verify(keypad.call(), keypad.errorText)
        compare(keypad.errorText, "")
        var calls = sent()
        compare(calls.length, 1)
        compare(calls[0].name, data.name)
        compare(calls[0].args, data.args)
        verify(findChild(main, "callWindow").visible)
        verify(!main.showInboundCallView)
        compare(outgoing.phase, "calling")
        compare(outgoing.address, data.address.toUpperCase())
    }

    // Pages, position requests and emergency calls exist only in the open
    // dialect; a maker's dialect offers selective calls and tests, and a
    // kind it lacks is refused even when asked for directly.
    function test_keypad_offers_the_kinds_of_the_dialect_data() {
        return [
            { tag: "ALE", net: "ALE1", kinds: ["call", "test", "page"] },
            { tag: "AQC-ALE", net: "AQC1", kinds: ["call", "page"] },
            { tag: "open CCIR 493-4", net: "CCIR1", kinds: ["call", "test", "page", "position", "emergency"] },
            { tag: "CODAN", net: "CODAN1", kinds: ["call", "test"] },
        ]
    }
    function test_keypad_offers_the_kinds_of_the_dialect(data) {
        findChild(keypad, "networkChoice").currentIndex = main.networkNames.indexOf(data.net)
        compare(keypad.kinds.map(function(k) { return k.kind }), data.kinds)
    }
    function test_maker_dialect_refuses_open_kinds() {
        var kinds = ["page", "position", "emergency"]
        for (var i = 0; i < kinds.length; i++) {
            var problem = Requests.requestCall(kinds[i], 1, "1234", "CODAN1", ["CH3"], "QRV?")
            verify(problem.indexOf("The CODAN dialect has no") === 0, problem)
        }
        compare(sent(), [])
    }

    function test_keypad_digits_and_channel() {
        dial("CCIR1", "call", "")
        keypad.operatorPressed("1")
        keypad.operatorPressed("2")
        keypad.operatorPressed("\u232B")
        keypad.operatorPressed("3")
        compare(keypad.address, "13")
        compare(keypad.channel, "CH3")
        findChild(keypad, "networkChoice").currentIndex = 0
        compare(keypad.channel, "AUTO")
    }

    // ---- outgoing page ----

    function placeAleCall() {
        dial("ALE1", "call", "K1ABC")
        verify(keypad.call())
        bridgeSpy.clear()
    }

    function test_outgoing_follows_the_link() {
        placeAleCall()
        var status = findChild(outgoing, "statusText")
        verify(status.text.indexOf("CALLING K1ABC") === 0, status.text)
        raise("callSent")
        verify(status.text.indexOf("WAITING") >= 0, status.text)
        compare(main.inCallWith, "")
        raise("linked", [linkStatus("W1ME", "K1ABC", 6), 0, [], []])
        compare(outgoing.phase, "linked")
        compare(status.text, "LINKED")
        verify(!findChild(outgoing, "selcallLinkNote").active)
        compare(main.inCallWith, "K1ABC")
        compare(main.linkCallType, 6)
        // A message inside the link opens the conversation with the station.
        outgoing.operatorPressed("M")
        tryVerify(function() { return findChild(main, "messageWindow").visible })
        compare(findChild(main, "conversationPage").address, "K1ABC")
        compare(findChild(main, "conversationPage").selcall_type, 6)
        findChild(main, "messageWindow").hide()
        // Hang-up: the link's own, then the link's end.
        bridgeSpy.clear()
        outgoing.operatorPressed("C")
        compare(sent().map(function(c) { return c.name }), ["send_hangup"])
        raise("notInLink", [7100000])
        compare(outgoing.phase, "ended")
        compare(status.text, "CALL ENDED")
        compare(main.inCallWith, "")
    }

    // A call placed while the link controller still sends the closing
    // acknowledgement of a message waits for it; the end of that exchange
    // comes after the call was placed and is not the call's end. Once the
    // call is on the air, the end of an exchange ends it.
    function test_call_outlives_the_end_of_the_exchange_before_it() {
        dial("AQC1", "call", "K1ABC")
        verify(keypad.call(), keypad.errorText)
        raise("notInLink", [7100000])
        compare(outgoing.phase, "calling")
        // Someone else's burst is not this call.
        raise("callStatus", [["K9ZZZ", "W1ME", "", 120, 5, 100, 0, 30, 7100000, "CH1", "AQC1", 1700000000]])
        raise("notInLink", [7100000])
        compare(outgoing.phase, "calling")
        raise("callStatus", [["K1ABC", "W1ME", "", 120, 5, 100, 0, 30, 7100000, "CH1", "AQC1", 1700000000]])
        verify(main.callInProgress)
        var status = linkStatus("W1ME", "K1ABC", 5)
        status[10] = "AQC1"
        raise("linked", [status, 0, [], []])
        compare(outgoing.phase, "linked")
        compare(main.inCallWith, "K1ABC")
        raise("notInLink", [7100000])
        compare(outgoing.phase, "ended")
        compare(main.inCallWith, "")

        // A call on the air that ends without a link ends the page.
        placeAleCall()
        raise("callStatus", [["K1ABC", "W1ME", "", 120, 6, 100, 0, 30, 7100000, "CH1", "ALE1", 1700000000]])
        raise("notInLink", [7100000])
        compare(outgoing.phase, "ended")
    }

    // The link controller counts a selective call linked once its burst is
    // out and hears neither the revertive nor the other station's CW
    // hang-up: the page says so, counts down the call time-out, which each
    // burst inside the link restarts, and shows the engine's own word when
    // the time-out ends the call.
    function test_selective_link_is_unconfirmed_until_its_time_out() {
        dial("CCIR1", "call", "1234")
        verify(keypad.call(), keypad.errorText)
        var engine = findChild(outgoing, "engineStatusText")
        var note = findChild(outgoing, "selcallLinkNote")
        raise("userStatusMessage", ["Calling..."])
        compare(engine.text, "Calling...")
        verify(!note.active)
        raise("callSent")
        raise("linked", [linkStatus("5678", "1234", 4), 0, [], []])
        compare(findChild(outgoing, "statusText").text, "LINKED (UNCONFIRMED)")
        compare(main.inCallWith, "1234")
        verify(note.visible)
        verify(note.text.indexOf("Answer not confirmed") === 0, note.text)
        verify(note.text.indexOf("it ends at the call time-out.") > 0, note.text)
        verify(bridgeSpy.callsOf("getSetting").some(function(a) { return a[0] === "CallTimeout" }))
        raise("settingsDbGetSetting", ["CallTimeout", "60"])
        note.elapsed = 45
        verify(note.text.indexOf("it ends in 00:15.") > 0, note.text)
        // A CW identification inside the link restarts the time-out.
        raise("cwIdSent")
        verify(note.text.indexOf("it ends in 01:00.") > 0, note.text)
        // The time-out, as the link controller reports it.
        raise("cwIdSent")
        raise("notInLink", [5400000])
        raise("userStatusMessage", ["Call timed out. Hungup."])
        compare(outgoing.phase, "ended")
        verify(!note.visible)
        compare(engine.text, "Call timed out. Hungup.")
        compare(main.inCallWith, "")
        // The next call starts without the last call's word.
        outgoing.operatorPressed("C")
        compare(engine.text, "")
    }

    function test_selective_callee_is_told_it_hears_no_hang_up() {
        var record = ["5678", "1234", "5678", "--", 4, 100, 1700000000, 31, 31, 0, 5400000, 120, "", "CH3", "CCIR1", "local"]
        raise("inboundCall", [record, 0, "", 120])
        raise("linked", [linkStatus("1234", "5678", 4), 0, [], []])
        inbound.operatorPressed("A")
        var note = findChild(inbound, "selcallLinkNote")
        verify(note.active)
        verify(note.text.indexOf("This station does not hear the other station's hang-up.") === 0, note.text)
        raise("notInLink", [5400000])
        verify(!note.active)
    }

    // TRAFFIC moves an ALE link whose other station takes frequency select
    // to the chosen traffic channel: a call inside the link commands it.
    // Any other link is told why it cannot move, and nothing is sent.
    function test_traffic_moves_an_ale_link_data() {
        return [
            { tag: "frequency select", net: "ALE1", type: 6, orderwire: 0x80, problem: "" },
            { tag: "no frequency select", net: "ALE1", type: 6, orderwire: 0,
              problem: "The other station does not take a frequency select." },
            { tag: "AQC-ALE link", net: "AQC1", type: 5, orderwire: 0x80,
              problem: "Only an ALE link moves to a traffic channel." },
        ]
    }
    function test_traffic_moves_an_ale_link(data) {
        dial(data.net, "call", "K1ABC")
        verify(keypad.call(), keypad.errorText)
        var status = linkStatus("W1ME", "K1ABC", data.type)
        status[10] = data.net
        raise("linked", [status, data.orderwire, ["TC1", "TC2"], [7102000, 10145000]])
        verify(findChild(outgoing, "inCall_T").visible)
        main.currentChannel = "CH1"
        bridgeSpy.clear()
        outgoing.operatorPressed("T")
        var dialog = findChild(app, "trafficDialog")
        tryVerify(function() { return dialog.opened })
        compare(dialog.problem, data.problem)
        var second = findChild(dialog.contentItem, "trafficChannel_1")
        if (data.problem !== "") {
            verify(second === null)
            verify(!Requests.requestTrafficQsy(1))
            compare(sent(), [])
        } else {
            compare(second.text, "TC2  10145.00 kHz")
            second.clicked()
            var calls = sent()
            compare(calls.length, 1)
            compare(calls[0].name, "send_ale_call")
            compare(calls[0].args, ["K1ABC", "ALE1", "local", ["CH1"], false, false, false, true, 10145000, true])
        }
        dialog.close()
        tryVerify(function() { return !dialog.visible })
    }

    // The in-link actions of ALE links on both pages.
    function test_in_link_actions_data() {
        return [
            { tag: "hold link, then resume", letter: "P",
              calls: ["hold_ale_link_timeout", "resume_ale_link_timeout"] },
            { tag: "assets", letter: "Q", calls: ["releaseAssets"], dialog: "assetsDialog" },
            { tag: "CW ID", letter: "I", calls: [], dialog: "cwIdDialog" },
        ]
    }
    function test_in_link_actions(data) {
        placeAleCall()
        raise("linked", [linkStatus("W1ME", "K1ABC", 6), 0, [], []])
        var pages = [outgoing, inbound]
        for (var i = 0; i < pages.length; i++) {
            bridgeSpy.clear()
            pages[i].operatorPressed(data.letter)
            if (data.letter === "P")
                pages[i].operatorPressed(data.letter)
            compare(bridgeSpy.names().filter(function(n) { return n !== "operator_play" }), data.calls)
            if (data.dialog !== undefined) {
                var dialog = findChild(app, data.dialog)
                tryVerify(function() { return dialog.opened })
                dialog.close()
                tryVerify(function() { return !dialog.visible })
            }
        }
    }

    function test_outgoing_failure_shows_the_engine_text_data() {
        return [
            { tag: "with text", text: "No answer from K1ABC", shown: "CALL FAILED: No answer from K1ABC" },
            { tag: "without text", text: "", shown: "CALL FAILED" },
        ]
    }
    function test_outgoing_failure_shows_the_engine_text(data) {
        placeAleCall()
        raise("linkFailed", [data.text])
        compare(outgoing.phase, "failed")
        compare(findChild(outgoing, "statusText").text, data.shown)
        compare(main.inCallWith, "")
    }

    // A call the link controller refuses never goes out: its page ends
    // with the reason, a page's message is marked failed, the window's
    // in-progress flags clear and its status line says why. A refusal of
    // a request to another station leaves the page calling.
    function test_refused_call_ends_its_page_data() {
        return [
            { tag: "ALE call on AUTO", net: "ALE1", kind: "call", address: "K1ABC", to: "K1ABC" },
            { tag: "ALLCALL in its on-air form", net: "ALE1", kind: "call", address: "ALLCALL", to: "@?@" },
            { tag: "page", net: "CCIR1", kind: "page", address: "1234", message: "QRV?", to: "1234" },
        ]
    }
    function test_refused_call_ends_its_page(data) {
        var reason = "No channel of the network to call on, nothing sent."
        dial(data.net, data.kind, data.address, data.message)
        verify(keypad.call())
        var status = findChild(outgoing, "statusText")
        verify(status.text.indexOf("...") > 0, status.text)
        raise("requestRefused", [reason, "K9ZZZ"])
        compare(outgoing.phase, "calling")
        main.callInProgress = main.sendingCall = true
        raise("requestRefused", [reason, data.to])
        compare(outgoing.phase, "failed")
        compare(status.text, "CALL FAILED: " + reason)
        verify(!main.callInProgress && !main.sendingCall && !main.testInProgress)
        compare(findChild(main, "statusLine").text, "Link controller: " + reason)
        verify(findChild(outgoing, "closeCall").visible)
        if (data.kind === "page")
            compare(storedMessages("1234", "CCIR1"), [["Me", "1234", "QRV?", -1]])
    }

    function test_outgoing_abort_while_calling() {
        placeAleCall()
        outgoing.operatorPressed("C")
        compare(bridgeSpy.names().filter(function(n) { return n !== "operator_play" }), ["tx_abort"])
        compare(outgoing.phase, "ended")
        compare(main.callInProgress, false)
    }

    // Push-to-talk keys while held and is released by every way out: the
    // button, the link's end, a failure, the page closing, and a channel
    // without voice.
    function test_push_to_talk_is_never_left_keyed_data() {
        return [
            { tag: "released", end: function() { mouseRelease(pttArea()) } },
            { tag: "link drops", end: function() { raise("notInLink", [7100000]) } },
            { tag: "link fails", end: function() { raise("linkFailed", ["lost"]) } },
            { tag: "window closes", end: function() { findChild(main, "callWindow").close() } },
            { tag: "hang-up", end: function() { outgoing.operatorPressed("C") } },
            { tag: "no voice on the network", end: function() { main.networkVoices = [false, false, false, false] } },
        ]
    }
    function pttArea() {
        return findChild(findChild(outgoing, "pttButton"), "pttArea")
    }
    function test_push_to_talk_is_never_left_keyed(data) {
        placeAleCall()
        raise("linked", [linkStatus("W1ME", "K1ABC", 6), 0, [], []])
        var area = pttArea()
        tryVerify(function() { return area.visible && area.enabled })
        mousePress(area)
        compare(bridgeSpy.callsOf("operatorPtt"), [[true]])
        data.end()
        compare(bridgeSpy.callsOf("operatorPtt"), [[true], [false]])
        verify(!outgoing.keyed)
    }

    function test_push_to_talk_needs_a_voice_channel() {
        main.networkVoices = [false, false, false, false]
        main.currentFreqVoicePermitted = true
        placeAleCall()
        raise("linked", [linkStatus("W1ME", "K1ABC", 6), 0, [], []])
        var area = pttArea()
        verify(!area.enabled)
        outgoing.key(false)
        compare(bridgeSpy.callsOf("operatorPtt"), [])
    }

    // ---- inbound page ----

    // The record of a received ALE call: caller at 0, type at 4, category
    // at 5, channel at 13, network at 14.
    function aleRecord(from, category) {
        return [from, "--", "W1ME", "--", 6, category, 1700000000, 20, 15, 0, 7100000, 120, "", "CH1", "ALE1", "local"]
    }

    function test_inbound_call_opens_and_alerts_data() {
        return [
            { tag: "routine", category: 100, timer: "selectiveCallAlertTimer" },
            { tag: "distress", category: 112, timer: "emergencyCallAlertTimer" },
        ]
    }
    function test_inbound_call_opens_and_alerts(data) {
        raise("inboundCall", [aleRecord("K1ABC", data.category), 0, "", 120])
        verify(main.showInboundCallView)
        tryVerify(function() { return findChild(main, "callWindow").visible })
        compare(inbound.phase, "incoming")
        compare(findChild(inbound, "callerText").text, "K1ABC")
        verify(findChild(main, data.timer).running)
        inbound.operatorPressed("A")
        verify(!findChild(main, data.timer).running)
        verify(inbound.answered)
        compare(records[0], ["updateStatus", 1])
    }

    function test_inbound_answer_links_and_sets_the_partner() {
        raise("inboundCall", [aleRecord("K1ABC", 100), 0, "", 120])
        raise("linked", [linkStatus("K1ABC", "W1ME", 6), 0, [], []])
        inbound.operatorPressed("A")
        compare(main.inCallWith, "K1ABC")
        verify(inbound.isLinked)
        var area = findChild(findChild(inbound, "inboundPttButton"), "pttArea")
        tryVerify(function() { return area.visible && area.enabled })
        mousePress(area)
        raise("notInLink", [7100000])
        compare(bridgeSpy.callsOf("operatorPtt"), [[true], [false]])
        compare(main.inCallWith, "")
        verify(records.every(function(r) { return !(r[0] === "updateStatus" && r[1] === 0) }))
    }

    function test_unanswered_call_is_missed_when_the_link_ends() {
        raise("inboundCall", [aleRecord("K1ABC", 100), 0, "", 120])
        raise("linked", [linkStatus("K1ABC", "W1ME", 6), 0, [], []])
        records = []
        raise("notInLink", [7100000])
        compare(inbound.phase, "idle")
        compare(records, [["updateStatus", 0], ["getMissedCount"]])
        compare(main.missedCallsCount, 4)
        verify(!findChild(main, "selectiveCallAlertTimer").running)
        verify(findChild(main, "missedCallAlertTimer").running)
        tryVerify(function() { return !findChild(main, "callWindow").visible })
    }

    function test_declining_a_linked_call_hangs_up() {
        raise("inboundCall", [aleRecord("K1ABC", 100), 0, "", 120])
        raise("linked", [linkStatus("K1ABC", "W1ME", 6), 0, [], []])
        bridgeSpy.clear()
        inbound.operatorPressed("D")
        compare(sent().map(function(c) { return c.name }), ["send_hangup"])
        verify(!findChild(main, "selectiveCallAlertTimer").running)
        raise("notInLink", [7100000])
        verify(records.every(function(r) { return !(r[0] === "updateStatus" && r[1] === 0) }))
    }

    function test_message_handshake_is_no_call() {
        findChild(main, "messageReceivedTimer").start()
        raise("inboundCall", [aleRecord("K1ABC", 100), 0, "", 120])
        compare(inbound.phase, "idle")
        verify(!main.showInboundCallView)
    }

    // A message's handshake ends with the caller's closing word (the link
    // ends, or never comes up) or with its failure; a call after that
    // rings, however soon it follows the message.
    function test_a_call_after_the_message_handshake_rings_data() {
        return [
            { tag: "caller closed without a link", signal: "notInLink", args: [7100000] },
            { tag: "handshake failed", signal: "linkFailed", args: [""] },
        ]
    }
    function test_a_call_after_the_message_handshake_rings(data) {
        var marker = findChild(main, "messageReceivedTimer")
        marker.start()
        raise(data.signal, data.args)
        verify(!marker.running)
        raise("inboundCall", [aleRecord("K1ABC", 100), 0, "", 120])
        compare(inbound.phase, "incoming")
        compare(inbound.callerAddress, "K1ABC")
    }

    // ---- the called side as its engine answers ----

    // The status of this station's own burst (callStatus order: to, from,
    // message, message type, selcall type, ..., channel, network, time).
    function burst(to, type, network) {
        return [to, "W1ME", "", 120, type, 100, 0, 30, 7100000, "CH1", network, 1700000000]
    }
    function answeredRecord(from, type, network, text) {
        var r = aleRecord(from, 100)
        r[4] = type
        r[14] = network
        r[12] = text === undefined ? "" : text
        return r
    }
    function inboundLine() {
        return inbound.phase + "|" + findChild(inbound, "inboundStatusText").text + "|"
                + findChild(inbound, "inboundEngineStatusText").text
    }
    function callWindowShown() {
        return findChild(main, "callWindow").visible && main.showInboundCallView
    }

    // The engine answers an ALE or AQC-ALE call by itself: the page shows
    // the call while the engine links it, then the link without the
    // handshake's word, rings once the link is up, and goes when the link
    // ends; a link nobody took is a missed call.
    function test_call_the_engine_answers_data() {
        return [
            { tag: "ALE", type: 6, net: "ALE1", word: "Sending ALE Response...", linkTo: "W1ME" },
            { tag: "AQC-ALE", type: 5, net: "AQC1", word: "Sending AQC Response...", linkTo: "?@?" },
        ]
    }
    function test_call_the_engine_answers(data) {
        raise("callStatus", [burst("K1ABC", data.type, data.net)])
        raise("userStatusMessage", [data.word])
        raise("messageReceived", [answeredRecord("K1ABC", data.type, data.net)])
        compare(inboundLine(), "incoming|INCOMING CALL|" + data.word)
        tryVerify(callWindowShown)
        compare(inbound.network, data.net)
        verify(!findChild(main, "selectiveCallAlertTimer").running, "no ring before the link")
        var status = linkStatus("K1ABC", data.linkTo, data.type)
        status[10] = data.net
        raise("linked", [status, 0, [], []])
        compare(inboundLine(), "linked|LINKED|")
        verify(inbound.isLinked)
        verify(findChild(main, "selectiveCallAlertTimer").running)
        // Linked, the call is up: the link's END CALL, no ANSWER.
        verify(!findChild(inbound, "answerButton").visible)
        verify(findChild(inbound, "inCall_C").visible)
        // The call record after the link is the same call.
        raise("inboundCall", [answeredRecord("K1ABC", data.type, data.net), 0, "", 120])
        compare(inbound.phase, "linked")
        records = []
        raise("notInLink", [7100000])
        raise("userStatusMessage", ["Other transceiver unlinked."])
        compare(inbound.phase, "idle")
        compare(records, [["updateStatus", 0], ["getMissedCount"]])
        tryVerify(function() { return !findChild(main, "callWindow").visible })
    }

    // Taken, the call is the link's own view; its end closes the page with
    // nothing missed.
    function test_call_the_engine_answers_taken_then_hung_up_by_the_caller() {
        raise("callStatus", [burst("K1ABC", 6, "ALE1")])
        raise("messageReceived", [answeredRecord("K1ABC", 6, "ALE1")])
        inbound.operatorPressed("A")
        verify(inbound.answered)
        raise("linked", [linkStatus("K1ABC", "W1ME", 6), 0, [], []])
        compare(main.inCallWith, "K1ABC")
        verify(!findChild(main, "selectiveCallAlertTimer").running)
        verify(findChild(inbound, "inCall_C").visible)
        records = []
        raise("notInLink", [7100000])
        compare(inbound.phase, "idle")
        compare(records, [])
        tryVerify(function() { return !findChild(main, "callWindow").visible })
    }

    // This station's own call: the burst of the call goes out before the
    // called station is heard, and the acknowledgement of its answer is a
    // second burst to it. Neither is an incoming call, from the keypad or
    // from the messaging page.
    function test_own_call_and_acknowledgement_are_no_incoming_call_data() {
        return [
            { tag: "keypad", keypad: true },
            { tag: "messaging page", keypad: false },
        ]
    }
    function test_own_call_and_acknowledgement_are_no_incoming_call(data) {
        if (data.keypad)
            placeAleCall()
        raise("callStatus", [burst("K1ABC", 6, "ALE1")])
        main.callInProgress = false
        raise("callStatus", [burst("K1ABC", 6, "ALE1")])
        raise("userStatusMessage", ["Sending ALE ACK..."])
        raise("messageReceived", [answeredRecord("K1ABC", 6, "ALE1")])
        raise("linked", [linkStatus("W1ME", "K1ABC", 6), 0, [], []])
        compare(inbound.phase, "idle")
        verify(!main.showInboundCallView)
        // After the link the next exchange starts afresh.
        raise("notInLink", [7100000])
        raise("callStatus", [burst("K9ZZZ", 6, "ALE1")])
        raise("messageReceived", [answeredRecord("K9ZZZ", 6, "ALE1")])
        compare(inbound.phase, "incoming")
        compare(inbound.callerAddress, "K9ZZZ")
    }

    // A call that carries a message is a message: its notice shows it, the
    // call page stays away; so is an AQC-ALE message whose text came with
    // the link.
    function test_message_calls_are_no_calls() {
        raise("callStatus", [burst("K1ABC", 6, "ALE1")])
        raise("messageReceived", [answeredRecord("K1ABC", 6, "ALE1", "HELLO")])
        compare(inbound.phase, "idle")
        raise("notInLink", [7100000])

        raise("callStatus", [burst("K1ABC", 5, "AQC1")])
        raise("messageReceived", [answeredRecord("K1ABC", 5, "AQC1")])
        compare(inbound.phase, "incoming")
        var status = linkStatus("K1ABC", "?@?", 5)
        status[10] = "AQC1"
        raise("linked", [status, 0, [], []])
        records = []
        raise("inboundMsg", [answeredRecord("K1ABC", 5, "AQC1", "HELLO"), 0, ""])
        compare(inbound.phase, "linked")
        verify(!findChild(main, "selectiveCallAlertTimer").running)
        raise("notInLink", [7100000])
        compare(inbound.phase, "idle")
        compare(records, [])
    }

    // A message inside the link of a call still ringing: its notice rings
    // for it, and the call's window stays with the link and its END CALL
    // while the link is up; the link's end is no missed call.
    function test_message_in_the_link_keeps_the_call_window() {
        raise("inboundCall", [aleRecord("K1ABC", 100), 0, "", 120])
        raise("linked", [linkStatus("K1ABC", "W1ME", 6), 0, [], []])
        tryVerify(callWindowShown)
        records = []
        raise("inboundMsg", [answeredRecord("K1ABC", 6, "ALE1", "QSL?"), 0, ""])
        verify(callWindowShown())
        compare(inboundLine(), "linked|LINKED|")
        verify(findChild(inbound, "inCall_C").visible)
        verify(!findChild(main, "selectiveCallAlertTimer").running)
        bridgeSpy.clear()
        inbound.operatorPressed("C")
        compare(sent().map(function(c) { return c.name }), ["send_hangup"])
        raise("notInLink", [7100000])
        compare(inbound.phase, "idle")
        compare(records, [])
        tryVerify(function() { return !findChild(main, "callWindow").visible })
    }

    // This station's answer to a message inside the link: its "Sending ..."
    // word goes once the answer is off the air, and the page shows the link
    // alone; a word that is no burst's stays.
    function test_answer_inside_the_link_leaves_no_sending_word_data() {
        return [
            { tag: "ALE", type: 6, net: "ALE1", word: "Sending ALE Response...", linkTo: "W1ME" },
            { tag: "AQC-ALE", type: 5, net: "AQC1", word: "Sending INLINK Message...", linkTo: "?@?" },
        ]
    }
    function test_answer_inside_the_link_leaves_no_sending_word(data) {
        raise("callStatus", [burst("K1ABC", data.type, data.net)])
        raise("messageReceived", [answeredRecord("K1ABC", data.type, data.net)])
        var status = linkStatus("K1ABC", data.linkTo, data.type)
        status[10] = data.net
        raise("linked", [status, 0, [], []])
        compare(inboundLine(), "linked|LINKED|")
        raise("callStatus", [burst("K1ABC", data.type, data.net)])
        raise("userStatusMessage", [data.word])
        raise("messageReceived", [answeredRecord("K1ABC", data.type, data.net, "QSL?")])
        raise("inboundMsg", [answeredRecord("K1ABC", data.type, data.net, "QSL?"), 0, ""])
        compare(inboundLine(), "linked|LINKED|" + data.word)
        raise("txActive")
        compare(inboundLine(), "linked|LINKED|" + data.word, "still on the air")
        raise("txComplete")
        compare(inboundLine(), "linked|LINKED|")
        raise("userStatusMessage", ["ALE ACK not heard, remaining in link."])
        raise("txActive")
        raise("txComplete")
        compare(inboundLine(), "linked|LINKED|ALE ACK not heard, remaining in link.")
    }

    // The answer to a call: its word goes once it is off the air, while the
    // page waits for the caller's acknowledgement; an end of transmission
    // that came before the word (the end of an earlier burst) leaves it.
    function test_answer_to_a_call_leaves_its_word_once_sent() {
        raise("txActive")
        raise("callStatus", [burst("K1ABC", 6, "ALE1")])
        raise("userStatusMessage", ["Sending ALE Response..."])
        raise("messageReceived", [answeredRecord("K1ABC", 6, "ALE1")])
        raise("txComplete")
        compare(inboundLine(), "incoming|INCOMING CALL|Sending ALE Response...")
        raise("txActive")
        raise("txComplete")
        compare(inboundLine(), "incoming|INCOMING CALL|")
    }

    // A CCIR 493-4 call to this station: once linked the window offers the
    // link's controls and no ANSWER; END CALL on a call that still rings
    // declines it, and push-to-talk takes it.
    function selectiveRecord(from) {
        var r = aleRecord("--", 100)
        r[1] = from
        r[3] = "5678"
        r[4] = 4
        r[13] = "CH3"
        r[14] = "CCIR1"
        return r
    }
    function test_linked_inbound_call_offers_no_answer_data() {
        return [
            { tag: "CCIR 493-4, ended", record: selectiveRecord("1234"), from: "1234", type: 4,
              net: "CCIR1", end: true, sent: ["send_nocw_hup"] },
            { tag: "ALE, ended", record: aleRecord("K1ABC", 100), from: "K1ABC", type: 6, net: "ALE1",
              end: true, sent: ["send_hangup"] },
            { tag: "ALE, talked in", record: aleRecord("K1ABC", 100), from: "K1ABC", type: 6,
              net: "ALE1", end: false },
        ]
    }
    function test_linked_inbound_call_offers_no_answer(data) {
        main.cwIdOnHangup = false
        raise("inboundCall", [data.record, 0, "", 120])
        verify(findChild(inbound, "answerButton").visible)
        var status = linkStatus(data.from, data.type < 5 ? "5678" : "W1ME", data.type)
        status[10] = data.net
        raise("linked", [status, 0, [], []])
        compare(inboundLine(), "linked|LINKED|")
        verify(!findChild(inbound, "answerButton").visible)
        verify(findChild(inbound, "inCall_C").visible)
        verify(findChild(main, "selectiveCallAlertTimer").running)
        records = []
        bridgeSpy.clear()
        if (data.end) {
            inbound.operatorPressed("C")
            compare(sent().map(function(c) { return c.name }), data.sent)
            verify(!findChild(main, "selectiveCallAlertTimer").running)
            raise("notInLink", [7100000])
            compare(records, [])
        } else {
            var area = findChild(findChild(inbound, "inboundPttButton"), "pttArea")
            tryVerify(function() { return area.visible && area.enabled })
            mousePress(area)
            compare(bridgeSpy.callsOf("operatorPtt"), [[true]])
            verify(inbound.answered)
            verify(!findChild(main, "selectiveCallAlertTimer").running)
            compare(records, [["updateStatus", 1]])
            mouseRelease(area)
        }
    }

    // Declining while the engine links ends the handshake; declining a link
    // hangs it up. Either way the page goes and the same call does not come
    // back with its link.
    function test_decline_data() {
        return [
            { tag: "while linking", linkFirst: false, sent: ["tx_abort"] },
            { tag: "linked", linkFirst: true, sent: ["send_hangup"] },
        ]
    }
    function test_decline(data) {
        raise("callStatus", [burst("K1ABC", 6, "ALE1")])
        raise("messageReceived", [answeredRecord("K1ABC", 6, "ALE1")])
        if (data.linkFirst)
            raise("linked", [linkStatus("K1ABC", "W1ME", 6), 0, [], []])
        bridgeSpy.clear()
        inbound.operatorPressed("D")
        compare(bridgeSpy.names().filter(function(n) {
            return n === "tx_abort" || n.indexOf("send_") === 0 }), data.sent)
        compare(inbound.phase, "idle")
        tryVerify(function() { return !findChild(main, "callWindow").visible })
        if (!data.linkFirst)
            raise("linked", [linkStatus("K1ABC", "W1ME", 6), 0, [], []])
        raise("inboundCall", [answeredRecord("K1ABC", 6, "ALE1"), 0, "", 120])
        compare(inbound.phase, "idle")
        verify(!findChild(main, "selectiveCallAlertTimer").running)
    }

    // Without the inbound call view the call still rings and is recorded;
    // the window opens when the operator asks for it from the menu.
    function test_inbound_view_option() {
        main.displayInboundCallView = false
        raise("callStatus", [burst("K1ABC", 6, "ALE1")])
        raise("messageReceived", [answeredRecord("K1ABC", 6, "ALE1")])
        raise("linked", [linkStatus("K1ABC", "W1ME", 6), 0, [], []])
        compare(inbound.phase, "linked")
        verify(findChild(main, "selectiveCallAlertTimer").running)
        tryVerify(function() { return bridgeSpy.callsOf("operator_play").length > 0 })
        verify(!findChild(main, "callWindow").visible)
        findChild(app, "callWindowMenuItem").triggered()
        tryVerify(callWindowShown)
        records = []
        raise("notInLink", [7100000])
        compare(records, [["updateStatus", 0], ["getMissedCount"]])
    }

    function test_group_calls_show_their_group_data() {
        return [
            { tag: "single station", record: aleRecord("K1ABC", 100), size: 0, name: "", shown: "" },
            { tag: "ALLCALL", record: aleRecord("K1ABC", 100), size: 8, name: "ALLCALL",
              shown: "GROUP CALL ALLCALL" },
            { tag: "ANYCALL", record: aleRecord("K1ABC", 100), size: 9, name: "ANYCALL",
              shown: "GROUP CALL ANYCALL" },
            { tag: "NETCALL", record: aleRecord("K1ABC", 100), size: 10, name: "NET1",
              shown: "GROUP CALL NETCALL NET1" },
            { tag: "CCIR group of ten", size: 1, name: "",
              record: ["--", "1234", "--", "5670", 4, 100, 1700000000, 30, 30, 0, 5400000, 120, "", "CH3", "CCIR1"],
              shown: "GROUP CALL 5670 (10 ADDRESSES)" },
            { tag: "CCIR group of a thousand", size: 3, name: "",
              record: ["--", "1234", "--", "5000", 4, 100, 1700000000, 30, 30, 0, 5400000, 120, "", "CH3", "CCIR1"],
              shown: "GROUP CALL 5000 (1000 ADDRESSES)" },
            { tag: "EMCOMM", size: 7, name: "",
              record: ["--", "1234", "--", "9990", 4, 100, 1700000000, 30, 30, 0, 5400000, 120, "", "CH3", "CCIR1"],
              shown: "GROUP CALL EMCOMM" },
        ]
    }
    function test_group_calls_show_their_group(data) {
        raise("inboundCall", [data.record, data.size, data.name, 120])
        var label = findChild(inbound, "groupText")
        compare(label.text, data.shown)
        compare(label.visible, data.shown !== "")
        compare(main.inCallGroupSize, data.size)
    }

    function test_contact_title_is_shown_on_both_pages() {
        outgoing.operatorTitle = "NET CONTROL"
        compare(findChild(outgoing, "titleText").text, "NET CONTROL")
        verify(findChild(outgoing, "titleText").visible)
        outgoing.operatorTitle = "--"
        verify(!findChild(outgoing, "titleText").visible)
        inbound.operatorTitle = "RELAY"
        compare(findChild(inbound, "inboundTitleText").text, "RELAY")
    }

    // ---- the link's own network ----

    // A channel of a data-only CCIR network and of an ALE network that
    // permits voice: the radio names the CCIR network; inside a link the
    // link's network decides whether voice goes out and which network the
    // radio page shows.
    function test_voice_follows_the_link_network_data() {
        return [
            { tag: "ALE link", net: "ALE1", type: 6, talk: true, mode: ["setModeVoice"],
              details: "Network ALE1   Mode USB   VOICE PERMITTED", ptt: "PUSH TO TALK" },
            { tag: "CCIR link", net: "CCIR1", type: 4, talk: false, mode: [],
              details: "Network CCIR1   Mode USB   DATA ONLY", ptt: "NO VOICE ON CHANNEL" },
        ]
    }
    function test_voice_follows_the_link_network(data) {
        main.networkChannels = ["CH1", "CH1", "CH1", "CH3"]
        raise("channel", ["CH1", "CCIR1", "USB", 7100000, false])
        var details = findChild(app, "channelDetails")
        compare(details.text, "Network CCIR1   Mode USB   DATA ONLY")
        dial(data.net, "call", data.type > 4 ? "K1ABC" : "1234")
        verify(keypad.call(), keypad.errorText)
        bridgeSpy.clear()
        var status = linkStatus("W1ME", data.type > 4 ? "K1ABC" : "1234", data.type)
        status[10] = data.net
        raise("linked", [status, 0, [], []])
        compare(outgoing.canTalk, data.talk)
        compare(findChild(findChild(outgoing, "pttButton"), "pttText").text, data.ptt)
        compare(details.text, data.details)
        compare(bridgeSpy.names().filter(function(n) { return n === "setModeVoice" }), data.mode)
        bridgeSpy.clear()
        raise("revertiveSent")
        compare(bridgeSpy.names().filter(function(n) { return n === "setModeVoice" }), data.mode)
        raise("notInLink", [7100000])
        compare(details.text, "Network CCIR1   Mode USB   DATA ONLY")
    }

    // ---- one-way calls ----

    // The messages the store holds for `address` on `network`, oldest last.
    function storedMessages(address, network) {
        var model = findChild(main, "convModel")
        model.setNetwork(network)
        model.setRecipient(address)
        messageRows.model = null
        messageRows.model = model
        var out = []
        for (var i = 0; i < messageRows.count; i++)
            out.push(messageRows.itemAt(i).row)
        return out
    }
    Repeater {
        id: messageRows
        delegate: Item { property var row: [model.author, model.recipient, model.message, model.status] }
    }

    // A page ends on the caller's side once it is out, and is kept with the
    // operator's messages, delivered; one sent inside the operator's link
    // leaves the link up (no hang-up goes out). ALE and AQC-ALE messages end
    // with their exchange.
    function test_one_way_call_ends_once_sent_data() {
        return [
            { tag: "CCIR 493-4 page", net: "CCIR1", address: "1234", text: "qrv?", stored: "QRV?",
              events: [["messageAcked"], ["messageSent"]], sent: [] },
            { tag: "CCIR 493-4 page inside a link", net: "CCIR1", address: "1234", text: "qrv?",
              stored: "QRV?", linked: true, events: [["messageAcked"], ["messageSent"]], sent: [] },
            { tag: "ALE message", net: "ALE1", address: "K1ABC", text: "qrv?", stored: "QRV?",
              events: [["callStatus", [burst("K1ABC", 6, "ALE1")]], ["notInLink", [7100000]],
                       ["messageSent"]],
              sent: [] },
            { tag: "AQC-ALE message", net: "AQC1", address: "K1ABC", text: "qrv?", stored: "qrv?",
              events: [["callStatus", [burst("K1ABC", 5, "AQC1")]], ["dtmMessageSent"],
                       ["notInLink", [7100000]]],
              sent: [] },
        ]
    }
    function test_one_way_call_ends_once_sent(data) {
        main.cwIdOnHangup = true
        if (data.linked)
            raise("linked", [linkStatus("5678", "1234", 4), 0, [], []])
        dial(data.net, "page", data.address, data.text)
        verify(keypad.call(), keypad.errorText)
        compare(storedMessages(data.address, data.net), [["Me", data.address, data.stored, 0]])
        bridgeSpy.clear()
        for (var i = 0; i < data.events.length; i++)
            raise(data.events[i][0], data.events[i][1])
        compare(outgoing.phase, "ended")
        compare(findChild(outgoing, "statusText").text, "MESSAGE SENT")
        compare(sent().map(function(c) { return c.name }), data.sent)
        compare(storedMessages(data.address, data.net), [["Me", data.address, data.stored, 1]])
        verify(!main.callInProgress)
        compare(main.isLinked, data.linked === true)
        raise("notInLink", [7100000])
        verify(!main.isLinked)
        compare(outgoing.phase, "ended")
    }

    function test_one_way_call_that_fails_is_marked_failed() {
        dial("CCIR1", "page", "1234", "qrv?")
        verify(keypad.call(), keypad.errorText)
        raise("linkFailed", ["Channel busy"])
        compare(outgoing.phase, "failed")
        compare(storedMessages("1234", "CCIR1"), [["Me", "1234", "QRV?", -1]])
    }

    // A failed or ended call's page closes from its own button.
    // A page that has ended keeps its own last word and its own channel:
    // the exchanges after it (an ALE message to another station failing,
    // an acknowledgement) are not shown on it.
    function test_ended_page_shows_only_its_own_exchange() {
        dial("CCIR1", "page", "1234", "qrv?")
        verify(keypad.call(), keypad.errorText)
        raise("linked", [linkStatus("5678", "1234", 4), 0, [], []])
        raise("messageSent")
        raise("notInLink", [7100000])
        compare(outgoing.phase, "ended")
        var channel = findChild(outgoing, "channelText").text
        compare(channel, "CCIR1 / CH3")
        compare(main.selectedCallChannel, "None")
        // Its own closing word, then the next exchange's first burst.
        raise("userStatusMessage", ["Hang up..."])
        compare(findChild(outgoing, "engineStatusText").text, "Hang up...")
        raise("callStatus", [burst("K9ZZZ", 6, "ALE1")])
        raise("userStatusMessage", ["Sending ALE ACK..."])
        raise("linkFailed", ["No replies heard!"])
        raise("userStatusMessage", ["No replies heard!"])
        compare(outgoing.phase, "ended")
        compare(findChild(outgoing, "statusText").text, "MESSAGE SENT")
        compare(findChild(outgoing, "engineStatusText").text, "")
        compare(findChild(outgoing, "channelText").text, channel)
    }

    // A page listens to the channel before it goes out: the listen's word
    // goes once the page is on the air, and the ended page shows its end,
    // not the listen of an exchange after it. A closing word stays.
    function test_page_drops_the_listen_once_on_the_air_data() {
        return [
            { tag: "CCIR 493-4 page", net: "CCIR1", address: "1234", type: 4,
              end: [["messageAcked"], ["messageSent"]] },
            { tag: "ALE message", net: "ALE1", address: "K1ABC", type: 6,
              end: [["notInLink", [7100000]], ["messageSent"]] },
        ]
    }
    function test_page_drops_the_listen_once_on_the_air(data) {
        dial(data.net, "page", data.address, "qrv?")
        verify(keypad.call(), keypad.errorText)
        var word = findChild(outgoing, "engineStatusText")
        raise("userStatusMessage", ["Listening for channel activity..."])
        compare(word.text, "Listening for channel activity...")
        raise("callStatus", [burst(data.address, data.type, data.net)])
        raise("txActive")
        var status = findChild(outgoing, "statusText").text
        verify(status.indexOf("SENDING PAGE") === 0, status)
        compare(word.text, "")
        raise("txComplete")
        for (var i = 0; i < data.end.length; i++)
            raise(data.end[i][0], data.end[i][1])
        compare(findChild(outgoing, "statusText").text, "MESSAGE SENT")
        compare(word.text, "")
        raise("userStatusMessage", ["Listening for channel activity..."])
        compare(word.text, "")
        raise("userStatusMessage", ["Hang up..."])
        compare(word.text, "Hang up...")
    }

    // A call that ends while the engine still listens before calling shows
    // its end without the listen.
    function test_call_ended_during_the_listen_drops_it() {
        placeAleCall()
        raise("userStatusMessage", ["Listening for channel activity..."])
        compare(findChild(outgoing, "engineStatusText").text, "Listening for channel activity...")
        outgoing.operatorPressed("C")
        compare(findChild(outgoing, "statusText").text, "CALL ABORTED")
        compare(findChild(outgoing, "engineStatusText").text, "")
    }

    // The handshake's last word goes with the link's coming up.
    function test_linked_call_drops_the_handshake_word() {
        placeAleCall()
        raise("userStatusMessage", ["Sending ALE Response..."])
        compare(findChild(outgoing, "engineStatusText").text, "Sending ALE Response...")
        raise("linked", [linkStatus("W1ME", "K1ABC", 6), 0, [], []])
        compare(findChild(outgoing, "engineStatusText").text, "")
        raise("userStatusMessage", ["Hang up..."])
        compare(findChild(outgoing, "engineStatusText").text, "Hang up...")
    }

    // An open messaging window lists a page sent from the keypad as the
    // store keeps it: among its conversations, and among the messages of
    // the conversation it shows.
    function test_open_messaging_window_lists_a_sent_page() {
        var conv = findChild(main, "convModel")
        conv.newMessage("Me", "K1ABC", "HELLO", 1, "--", "ALE1")
        var messaging = findChild(main, "conversationPage")
        messaging.selcall_type = 4
        messaging.network = "CCIR1"
        messaging.address = "1234"
        messaging.init()
        findChild(main, "messageWindow").show()
        var list = findChild(messaging, "conversationList")
        var messages = findChild(messaging, "messageList")
        compare(list.count, 1)
        compare(messages.count, 0)
        dial("CCIR1", "page", "1234", "qrv?")
        verify(keypad.call(), keypad.errorText)
        compare(messages.count, 1)
        compare(list.count, 2)
        findChild(main, "messageWindow").close()
    }

    function test_ended_call_page_can_be_closed() {
        placeAleCall()
        var close = findChild(outgoing, "closeCall")
        verify(!close.visible)
        outgoing.operatorPressed("X")
        verify(findChild(main, "callWindow").visible, "no close while calling")
        raise("linkFailed", ["No answer"])
        verify(close.visible)
        outgoing.operatorPressed("X")
        tryVerify(function() { return !findChild(main, "callWindow").visible })
    }

    // ---- keypad ----

    // EMERGENCY goes to the stored emergency address unless the operator
    // types another.
    function test_emergency_address_data() {
        return [
            { tag: "stored address", typed: "", to: "0000" },
            { tag: "typed address", typed: "1234", to: "1234" },
        ]
    }
    function test_emergency_address(data) {
        main.emergencyAddr = "0000"
        dial("CCIR1", "emergency", data.typed)
        if (data.typed === "")
            compare(findChild(keypad, "addressField").placeholderText, "0000")
        verify(keypad.call(), keypad.errorText)
        var calls = sent()
        compare(calls.length, 1)
        compare(calls[0].name, "send_emergency_location")
        compare(calls[0].args[2], data.to)
        compare(outgoing.address, data.to)
    }

    // The message field takes what the network carries: 32 characters on a
    // CCIR 493-4 network, 90 on ALE, 2000 on AQC-ALE; a longer text set
    // some other way is refused with a reason.
    function test_keypad_message_limit_data() {
        return [
            { tag: "CCIR 493-4", net: "CCIR1", limit: 32 },
            { tag: "ALE", net: "ALE1", limit: 90 },
            { tag: "AQC-ALE", net: "AQC1", limit: 2000 },
        ]
    }
    function test_keypad_message_limit(data) {
        dial(data.net, "page", data.net === "CCIR1" ? "1234" : "K1ABC")
        var field = findChild(keypad, "messageField")
        compare(field.maximumLength, data.limit)
        var text = ""
        while (text.length <= data.limit)
            text += "A"
        keypad.message = text
        verify(!keypad.call())
        verify(keypad.errorText.indexOf(String(data.limit)) >= 0, keypad.errorText)
        compare(sent(), [])
        keypad.message = text.substring(1)
        verify(keypad.call(), keypad.errorText)
    }
}
