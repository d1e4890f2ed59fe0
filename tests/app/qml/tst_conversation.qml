import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The messaging page in a fresh main window: what each send asks of the
// bridge, the compose row through the link events, the conversation list
// and the message bubbles.
TestCase {
    id: test
    name: "Conversation"
    when: windowShown

    property var main: null
    property var page: null
    property var opened: []

    function init() {
        bridgeSpy.clear()
        bridgeSpy.answer("fullScreen", false)
        var probe = Qt.createQmlObject("import com.tevok.chat 1.0; SqlConversationModel {}", test)
        probe.deleteEventsOlderThan(0)
        probe.destroy()
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        page = findChild(main, "conversationPage")
        verify(page !== null)
        main.networkNames = ["ALE1", "AQC1", "SEL1"]
        main.networkTypes = [6, 5, 4]
        main.myAddr = "4321"
        main.myAddr6 = "654321"
        main.currentChannel = "CH1"
        opened = []
        page.openUrl = function(url) { test.opened.push(url) }
        tryVerify(function() { return bridgeSpy.count("openCtrlConnection") > 0 })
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
    function start(address, network, type) {
        main.selectedCallAddress = address
        main.selectedCallNetwork = network
        page.address = address
        page.network = network
        page.selcall_type = type
        page.init()
    }
    function send(text) {
        child("messageField").text = text
        verify(child("sendButton").enabled)
        child("sendButton").clicked()
    }
    function storedMessages(address, network) {
        var probe = Qt.createQmlObject("import com.tevok.chat 1.0; SqlConversationModel {}", test)
        probe.setNetwork(network)
        probe.setRecipient(address)
        var rows = []
        for (var i = 0; i < probe.rowCount(); i++)
            rows.push([probe.data(probe.index(i, 0), 256), probe.data(probe.index(i, 0), 257),
                       probe.data(probe.index(i, 0), 259), probe.data(probe.index(i, 0), 260)])
        probe.destroy()
        return rows
    }

    function test_field_rules_data() {
        return [
            { tag: "AQC-ALE keeps it as typed", type: 5, network: "AQC1", text: "Hello <x>",
              acceptable: true, max: 2000, sent: "Hello <x>" },
            { tag: "ALE upper-cases", type: 6, network: "ALE1", text: "Hello x", acceptable: true,
              max: 90, sent: "HELLO X" },
            { tag: "ALE refuses <", type: 6, network: "ALE1", text: "a<b", acceptable: false, max: 90 },
            { tag: "selective call", type: 4, network: "SEL1", text: "Page me", acceptable: true,
              max: 32, sent: "PAGE ME" },
            { tag: "selective call refuses {", type: 4, network: "SEL1", text: "{x}", acceptable: false,
              max: 32 }
        ]
    }
    function test_field_rules(data) {
        main.isLinked = true
        start("K1ABC", data.network, data.type)
        var field = child("messageField")
        compare(field.maximumLength, data.max)
        field.text = data.text
        compare(field.acceptableInput, data.acceptable)
        if (!data.acceptable)
            return
        child("sendButton").clicked()
        var name = data.type === 5 ? "send_aqc_call" : (data.type === 6 ? "send_ale_call" : "send_page")
        compare(bridgeSpy.count(name), 1)
        var args = bridgeSpy.callsOf(name)[0]
        verify(args.indexOf(data.sent) >= 0, JSON.stringify(args))
    }

    function test_sending_data() {
        return [
            { tag: "linked AQC", linked: true, type: 5, network: "AQC1", address: "K1ABC", channel: "None",
              option: false, name: "send_aqc_call",
              args: ["K1ABC", "hi", "AQC1", ["CH1"], false, false, false, false, "local", true] },
            { tag: "linked ALE", linked: true, type: 6, network: "ALE1", address: "K1ABC", channel: "None",
              option: false, name: "send_ale_call",
              args: ["K1ABC", "HI", "ALE1", "local", ["CH1"], false, false, false, false, true] },
            { tag: "ALE on a chosen channel", linked: false, type: 6, network: "ALE1", address: "K1ABC",
              channel: "CH7", option: false, name: "send_ale_call",
              args: ["K1ABC", "HI", "ALE1", "local", ["CH7"], false, false, false, false, false] },
            { tag: "AQC on a chosen channel", linked: false, type: 5, network: "AQC1", address: "K1ABC",
              channel: "CH7", option: true, name: "send_aqc_call",
              args: ["K1ABC", "hi", "AQC1", ["CH7"], false, false, false, false, "local", true] },
            { tag: "page to six digits", linked: true, type: 4, network: "SEL1", address: "123456",
              channel: "None", option: false, name: "send_page",
              args: [4, 1000, "123456", "654321", "HI", "SEL1", ["CH1"]] },
            { tag: "page to four digits", linked: false, type: 4, network: "SEL1", address: "1234",
              channel: "CH3", option: false, name: "send_page",
              args: [4, 1000, "1234", "4321", "HI", "SEL1", ["CH3"]] }
        ]
    }
    function test_sending(data) {
        main.isLinked = data.linked
        main.selectedCallChannel = data.channel
        start(data.address, data.network, data.type)
        page.linkOption = data.option
        send("hi")
        compare(bridgeSpy.callsOf(data.name), [data.args])
        compare(child("messageField").placeholderText, "SENDING MESSAGE....")
        compare(child("sendButton").text, "Abort")
        verify(main.sendingCall)
        compare(storedMessages(data.address, data.network),
                [["Me", data.address, data.type === 5 ? "hi" : "HI", 0]])
    }

    function test_without_a_channel_a_drawer_opens_data() {
        return [
            { tag: "station", address: "K1ABC", drawer: "convChannelDrawer", option: true, gets: true },
            { tag: "ALLCALL", address: "ALLCALL", drawer: "convManualDrawer", option: true, gets: true },
            { tag: "ANYCALL", address: "ANYCALL", drawer: "convManualDrawer", option: true, gets: false },
            { tag: "ALE net", address: "NETA", drawer: "convManualDrawer", option: true, gets: true }
        ]
    }
    function test_without_a_channel_a_drawer_opens(data) {
        main.aleNetAddresses = ["NETA"]
        main.aleNetNetworks = ["ALE1"]
        main.isLinked = false
        main.selectedCallChannel = "None"
        start(data.address, "AQC1", 5)
        page.linkOption = data.option
        send("hello")
        var drawer = child(data.drawer)
        tryVerify(function() { return drawer.opened })
        compare(drawer.linkOption, data.gets)
        compare(main.selectedCallMessage, "hello")
        compare(child("messageField").placeholderText, "PLEASE WAIT...")
        compare(bridgeSpy.count("send_aqc_call"), 0)
        if (data.address === "NETA")
            compare(page.network, "ALE1")
        // Abort.
        child("sendButton").clicked()
        compare(bridgeSpy.count("tx_abort"), 1)
        verify(!child("sendButton").enabled)
        compare(child("sendButton").text, "Send")
        // Cancelling the drawer aborts too.
        drawer.cancel()
        compare(bridgeSpy.count("tx_abort"), 2)
    }

    // Aborting a message inside a link also tells the other station: the
    // link's own hang-up follows the abort.
    function test_abort_inside_a_link_hangs_up_data() {
        return [
            { tag: "ALE link", type: 6, after: "send_hangup" },
            { tag: "selective link", type: 4, after: "send_cw_hup" },
        ]
    }
    function test_abort_inside_a_link_hangs_up(data) {
        main.isLinked = true
        main.linkCallType = data.type
        main.currentChannel = "CH7"
        main.cwIdOnHangup = true
        start("K1ABC", "ALE1", data.type)
        send("HELLO")
        bridgeSpy.clear()
        child("sendButton").clicked()
        var names = bridgeSpy.names().filter(function(n) { return n !== "operator_play" })
        compare(names[0], "tx_abort")
        verify(names.indexOf(data.after) > 0, names)
        compare(main.isLinked, false)
    }

    function test_link_events_data() {
        return [
            { tag: "acked ALE", type: 6, signal: "messageAcked", args: [], status: 1, handshake: false,
              idle: true },
            { tag: "acked AQC", type: 5, signal: "messageAcked", args: [], status: 1, handshake: true,
              idle: true },
            { tag: "sent, no link follows", type: 6, signal: "messageSent", args: [], status: 1,
              handshake: false, idle: true },
            { tag: "sent, a page", type: 4, signal: "messageSent", args: [], status: 1, handshake: false,
              idle: false },
            // The application window's own handlers decide the handshake
            // flag after a failure.
            { tag: "link failed", type: 6, signal: "linkFailed", args: ["x"], status: -1,
              handshake: undefined, idle: true },
            { tag: "aborted", type: 5, signal: "messageAbort", args: [], status: -1, handshake: undefined,
              idle: true },
            { tag: "resending", type: 5, signal: "messageResending", args: [], status: 2,
              handshake: false, idle: false }
        ]
    }
    function test_link_events(data) {
        var network = data.type === 5 ? "AQC1" : (data.type === 6 ? "ALE1" : "SEL1")
        main.isLinked = true
        main.handshakeComplete = false
        start("K1ABC", network, data.type)
        page.linkOption = false
        send("hi")
        verify(bridgeSpy.raise(data.signal, data.args))
        compare(storedMessages("K1ABC", network)[0][3], data.status)
        if (data.handshake !== undefined)
            compare(main.handshakeComplete, data.handshake)
        compare(child("sendButton").text, data.idle ? "Send" : "Abort")
        if (data.signal === "linkFailed")
            verify(!main.isLinked)
        if (data.signal === "messageResending")
            verify(main.sendingCall)
        else
            verify(!main.sendingCall || data.signal === "linkFailed" || data.signal === "messageAbort")
    }

    // A send the link controller refuses ends the sending look with the
    // reason and marks the message failed; a refusal of a request to
    // another station leaves it sending.
    function test_refused_send_ends_the_sending_look() {
        main.isLinked = true
        start("K1ABC", "ALE1", 6)
        send("hi")
        compare(child("messageField").placeholderText, "SENDING MESSAGE....")
        verify(bridgeSpy.raise("requestRefused", ["Busy with another exchange, nothing sent.", "K9ZZZ"]))
        compare(child("sendButton").text, "Abort")
        verify(bridgeSpy.raise("requestRefused", ["Busy with another exchange, nothing sent.", "K1ABC"]))
        compare(child("sendButton").text, "Send")
        verify(child("messageField").enabled)
        compare(child("messageField").placeholderText, "NOT SENT: Busy with another exchange, nothing sent.")
        compare(storedMessages("K1ABC", "ALE1")[0][3], -1)
        verify(!main.sendingCall)
    }

    // Ctrl+K opens the page's command box, and closes it again, while the
    // conversation search field has the keyboard (a text field would take
    // it to delete to the end of the line).
    function test_ctrl_k_from_the_search_field() {
        start("K1ABC", "ALE1", 6)
        var window = findChild(main, "messageWindow")
        window.show()
        window.requestActivate()
        tryVerify(function() { return window.active })
        var field = child("conversationSearch")
        field.text = "K1"
        field.forceActiveFocus()
        field.cursorPosition = 0
        tryVerify(function() { return field.activeFocus })
        var palette = child("conversationPalette")
        verify(!palette.opened)
        bridgeSpy.keyClick(window, Qt.Key_K, Qt.ControlModifier)
        tryVerify(function() { return palette.opened })
        compare(field.text, "K1")
        bridgeSpy.keyClick(window, Qt.Key_K, Qt.ControlModifier)
        tryVerify(function() { return !palette.opened })
        window.close()
    }

    function test_not_in_link_forgets_the_channel() {
        main.selectedCallChannel = "CH7"
        verify(bridgeSpy.raise("notInLink", [7102000.0]))
        compare(main.selectedCallChannel, "None")
    }

    function test_titles_data() {
        return [
            { tag: "emergency", address: "0000", type: 4, network: "SEL1", title: "EMERGENCY", group: false },
            { tag: "emcomm", address: "9990", type: 4, network: "SEL1", title: "EMCOMM", group: false },
            { tag: "cq", address: "9970", type: 4, network: "SEL1", title: "CQ", group: false },
            { tag: "qst", address: "9980", type: 4, network: "SEL1", title: "QST", group: false },
            { tag: "group", address: "1230", type: 4, network: "SEL1", title: "GROUP 1230", group: true },
            { tag: "station", address: "1234", type: 4, network: "SEL1", title: "1234", group: false },
            { tag: "allcall", address: "ALLCALL", type: 6, network: "ALE1", title: "ALLCALL", group: true }
        ]
    }
    function test_titles(data) {
        start(data.address, data.network, data.type)
        compare(page.titleText, data.title)
        compare(page.isGroup, data.group)
        compare(main.inConversationWith, data.address)
        verify(main.isInConversation)
        compare(page.titleName(), data.title + " " + page.type_name(data.type))
    }

    function test_selected_entry_with_an_unknown_network() {
        var conv = findChild(main, "convModel")
        conv.newMessage("K9ZZ", "Me", "hi", 1, "--", "GONE")
        conv.newMessage("K1ABC", "Me", "hello", 1, "--", "ALE1")
        start("K1ABC", "ALE1", 6)
        bridgeSpy.clearMessages()
        var list = child("conversationList")
        list.forceLayout()
        compare(list.count, 2)
        list.currentIndex = 0
        var gone = list.currentItem.networkName === "GONE"
        if (!gone)
            list.currentIndex = 1
        page.address = "None"
        page.init()
        verify(bridgeSpy.logged("ERROR: invalid network name: GONE"))
        compare(page.address, "K9ZZ")
        // Deleting every conversation leaves the page without a station.
        page.deleteEntry(0, list.itemAtIndex(0).station, list.itemAtIndex(0).networkName)
        list.forceLayout()
        page.deleteEntry(0, list.itemAtIndex(0).station, list.itemAtIndex(0).networkName)
        compare(list.count, 0)
        compare(page.address, "None")
        compare(page.network, "None")
    }

    // Two conversations, the list laid out; the entries by station.
    function twoConversations() {
        var conv = findChild(main, "convModel")
        conv.newMessage("K9ZZ", "Me", "hi", 1, "--", "ALE1")
        conv.newMessage("K1ABC", "Me", "hello", 1, "--", "ALE1")
        start("K1ABC", "ALE1", 6)
        var list = child("conversationList")
        list.forceLayout()
        compare(list.count, 2)
        return list
    }
    function entryOf(list, station) {
        for (var i = 0; i < list.count; i++) {
            var item = list.itemAtIndex(i)
            if (item !== null && item.station === station)
                return item
        }
        return null
    }
    function stations(list) {
        list.forceLayout()
        var out = []
        for (var i = 0; i < list.count; i++)
            out.push(list.itemAtIndex(i).station)
        return out.sort()
    }

    // "Delete" shows every entry's "Delete"; one deletes its conversation,
    // and "Done" puts them away.
    function test_delete_mode() {
        var list = twoConversations()
        var edit = child("editButton")
        compare(edit.text, "Delete")
        compare(edit.ToolTip.text, "Select and delete conversations")
        edit.clicked()
        compare(edit.text, "Done")
        for (var i = 0; i < 2; i++) {
            var entry = list.itemAtIndex(i)
            tryCompare(entry.swipe, "position", -1)
            compare(entry.swipe.rightItem.text, "Delete")
        }
        entryOf(list, "K9ZZ").swipe.rightItem.clicked()
        compare(stations(list), ["K1ABC"])
        compare(storedMessages("K9ZZ", "ALE1"), [])
        // Still in delete mode: the entry left keeps its "Delete".
        tryCompare(list.itemAtIndex(0).swipe, "position", -1)
        edit.clicked()
        compare(edit.text, "Delete")
        tryCompare(list.itemAtIndex(0).swipe, "position", 0)
    }

    // A right click on an entry offers "Delete"; a left click still selects.
    function test_entry_menu_deletes() {
        var window = findChild(main, "messageWindow")
        window.show()
        var list = twoConversations()
        waitForRendering(list)
        var entry = entryOf(list, "K9ZZ")
        bridgeSpy.clear()
        mouseClick(entry, 20, entry.height / 2, Qt.RightButton)
        var menu = child("conversationMenu")
        tryCompare(menu, "opened", true)
        var item = child("conversationMenuDelete")
        compare(item.text, "Delete")
        compare(bridgeSpy.count("operator_play"), 0, "a right click is no selection")
        item.triggered()
        menu.close()
        compare(stations(list), ["K1ABC"])
        compare(storedMessages("K9ZZ", "ALE1"), [])

        var other = list.itemAtIndex(0)
        mouseClick(other, 20, other.height / 2, Qt.LeftButton)
        compare(bridgeSpy.callsOf("operator_play"), [[":/touch_tone_500hz.wav"]])
        compare(list.currentIndex, 0)
        window.close()
    }

    // Full screen has no window frame: the page's own header closes it.
    function test_full_screen_header() {
        var window = findChild(main, "messageWindow")
        var header = child("messagesHeader")
        verify(!header.visible)
        main.use_fullscreen = true
        window.show()
        verify(header.visible)
        var back = child("messagesBackButton")
        compare(back.text, "Back")
        compare(back.ToolTip.text, "Go back")
        back.clicked()
        verify(!window.visible)
        main.use_fullscreen = false
    }

    function test_link_option_is_stored_and_hidden_when_it_cannot_apply() {
        start("K1ABC", "ALE1", 6)
        var button = child("linkOptionButton")
        verify(button.visible)
        var before = page.linkOption
        button.clicked()
        compare(page.linkOption, !before)
        page.linkOption = before
        page.loadLinkOption()
        compare(page.linkOption, !before)
        main.isLinked = true
        verify(!button.visible)
        main.isLinked = false
        start("ANYCALL", "ALE1", 6)
        verify(!button.visible)
    }

    function test_message_times_data() {
        return [
            { tag: "as the model stores it", stamp: "2026-12-15T07:53:10Z", day: "15", time: "07:53" },
            { tag: "seconds since 1970", stamp: "1797321190", day: "15", time: "07:53" },
            { tag: "neither", stamp: "yesterday", text: "yesterday" },
        ]
    }
    function test_message_times(data) {
        var dec = main.monthShort(new Date(Date.UTC(2026, 11, 15)))
        compare(page.shortTime(data.stamp), data.text !== undefined ? data.text
                                                                  : data.day + " " + dec + " " + data.time)
    }

    function test_bubble_and_list_show_the_stored_time() {
        var conv = findChild(main, "convModel")
        start("K1ABC", "ALE1", 6)
        conv.newMessage("K1ABC", "Me", "hello", 1, "--", "ALE1")
        var list = child("messageList")
        list.forceLayout()
        var bubble = list.itemAtIndex(0)
        verify(bubble !== null)
        var texts = []
        var collect = function(item) {
            if (item.text !== undefined)
                texts.push(String(item.text))
            for (var i = 0; i < item.children.length; i++)
                collect(item.children[i])
        }
        collect(bubble)
        var joined = texts.join("|")
        verify(joined.indexOf("NaN") < 0, joined)
        verify(/K1ABC  [0-9]+ \S+ [0-9][0-9]:[0-9][0-9]/.test(joined), joined)
    }

    function test_received_bubble_is_plain_text_with_links() {
        var conv = findChild(main, "convModel")
        start("K1ABC", "ALE1", 6)
        conv.newMessage("K1ABC", "Me", "<b>x</b> https://x.example/", 1, "--", "ALE1")
        var list = child("messageList")
        list.forceLayout()
        var text = findChild(list.itemAtIndex(0), "bubbleText")
        verify(text !== null)
        compare(text.text, "&lt;b&gt;x&lt;/b&gt; <a href=\"https://x.example/\">https://x.example/</a>")
        text.linkActivated("https://x.example/")
        compare(opened, ["https://x.example/"])
    }
    function test_test_polls_the_conversations_station_on_its_network() {
        main.networkChannels = ["CH1,CH2", "CH3", "CH4"]
        start("K1ABC", "ALE1", 6)
        var button = child("channelTestButton")
        verify(button.visible)
        button.clicked()
        var drawer = child("convNetworkAddressDrawer")
        tryVerify(function() { return drawer.opened })
        // Not in the directory: the conversation's own address is offered.
        var rows = findChild(main, "networkAddressModel")
        compare(rows.count, 1)
        compare([rows.get(0).name, rows.get(0).address, rows.get(0).network], ["K1ABC", "K1ABC", "ALE1"])
        bridgeSpy.clear()
        drawer.choose(0)
        compare(bridgeSpy.callsOf("send_ale_test"), [["K1ABC", "ALE1", "local", ["CH1", "CH2"]]])
        // The test shows in the messaging window itself, and ends with the link.
        var dialog = child("convChannelTestDialog")
        tryVerify(function() { return dialog.opened })
        compare(dialog.text, "Updating LQA...\nFor K1ABC/K1ABC\non ALE1")
        verify(bridgeSpy.raise("notInLink", [0]))
        tryVerify(function() { return !dialog.visible })
    }

    function test_test_is_offered_for_one_station_off_the_air_only_data() {
        return [
            { tag: "a station", address: "K1ABC", network: "ALE1", type: 6, offered: true },
            { tag: "a selective-call station", address: "1234", network: "SEL1", type: 4, offered: true },
            { tag: "ALLCALL", address: "ALLCALL", network: "ALE1", type: 6, offered: false },
            { tag: "a group", address: "1200", network: "SEL1", type: 4, offered: false },
            { tag: "emergency", address: "0000", network: "SEL1", type: 4, offered: false },
            { tag: "while linked", address: "K1ABC", network: "ALE1", type: 6, linked: true, offered: false },
        ]
    }
    function test_test_is_offered_for_one_station_off_the_air_only(data) {
        start(data.address, data.network, data.type)
        main.isLinked = data.linked === true
        compare(child("channelTestButton").visible, data.offered)
        main.isLinked = false
    }
}
