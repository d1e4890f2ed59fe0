import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The channel and network drawers in a fresh main window: what each choice
// asks of the bridge, how the link-quality ranking fills the lists, and the
// messaging page's flow when no channel was chosen.
TestCase {
    id: test
    name: "ChannelDrawers"
    when: windowShown

    property var main: null
    property var page: null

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
        main.networkDwells = [500, -300, 0]
        main.networkChannels = ["CH1,CH2", "CH2, CH3", "CH3"]
        main.channelNames = ["CH1", "CH2", "CH3"]
        main.channelFrequencies = [7102000, 10145500, 14109000]
        main.channelModes = ["USB", "USB", "LSB"]
        main.myAddr = "4321"
        main.myAddr6 = "654321"
        main.isLinked = false
        main.selectedCallChannel = "None"
        tryVerify(function() { return bridgeSpy.count("openCtrlConnection") > 0 })
        bridgeSpy.clear()
    }
    function cleanup() {
        if (main)
            main.destroy()
        main = null
    }
    function child(parent, name) {
        var found = findChild(parent, name)
        verify(found !== null, "no " + name)
        return found
    }
    // Opens the drawer (when its opener has not) and waits till it is.
    function opened(drawer) {
        drawer.open()
        tryVerify(function() { return drawer.opened })
        return drawer
    }
    function rowNames() {
        var model = child(main, "channelSelectModel")
        var names = []
        for (var i = 0; i < model.count; i++)
            names.push(model.get(i).name)
        return names
    }
    function storedMessages(address, network) {
        var probe = Qt.createQmlObject("import com.tevok.chat 1.0; SqlConversationModel {}", test)
        probe.setNetwork(network)
        probe.setRecipient(address)
        var rows = []
        for (var i = 0; i < probe.rowCount(); i++)
            rows.push([probe.data(probe.index(i, 0), 256), probe.data(probe.index(i, 0), 257),
                       probe.data(probe.index(i, 0), 259)])
        probe.destroy()
        return rows
    }
    // A message typed in a conversation with no channel chosen.
    function typeAndSend(address, network, type, text) {
        main.selectedCallAddress = address
        page.address = address
        page.network = network
        page.selcall_type = type
        page.init()
        page.linkOption = true
        child(page, "messageField").text = text
        child(page, "sendButton").clicked()
        compare(child(page, "messageField").placeholderText, "PLEASE WAIT...")
    }

    function test_message_goes_out_on_the_chosen_channel_data() {
        return [
            { tag: "AQC-ALE on AUTO", type: 5, network: "AQC1", channel: "AUTO", name: "send_aqc_call",
              args: ["K1ABC", "hi", "AQC1", ["AUTO"], false, false, false, false, "local", true] },
            { tag: "ALE on AUTO", type: 6, network: "ALE1", channel: "AUTO", name: "send_ale_call",
              args: ["K1ABC", "HI", "ALE1", "local", ["AUTO"], false, false, false, false, true] },
            { tag: "ALE on a channel", type: 6, network: "ALE1", channel: "CH2", name: "send_ale_call",
              args: ["K1ABC", "HI", "ALE1", "local", ["CH2"], false, false, false, false, true] },
            { tag: "page on a channel", type: 4, network: "SEL1", channel: "CH3", name: "send_page",
              address: "1234", args: [4, 1000, "1234", "4321", "HI", "SEL1", ["CH3"]] }
        ]
    }
    function test_message_goes_out_on_the_chosen_channel(data) {
        var address = data.address === undefined ? "K1ABC" : data.address
        typeAndSend(address, data.network, data.type, "hi")
        var drawer = opened(child(page, "convChannelDrawer"))
        compare(bridgeSpy.count(data.name), 0)
        // The selective-call network offers no AUTO.
        compare(child(drawer, "autoRow").visible, data.type > 4)
        if (data.channel === "AUTO")
            child(drawer, "autoRow").clicked()
        else
            drawer.choose(data.channel)
        compare(bridgeSpy.callsOf(data.name), [data.args])
        compare(storedMessages(address, data.network), [["Me", address, data.args[data.type === 4 ? 4 : 1]]])
        compare(main.selectedCallChannel, data.channel)
        tryVerify(function() { return !drawer.opened })
        compare(child(page, "messageField").placeholderText, "SENDING MESSAGE....")
        compare(child(page, "sendButton").text, "Abort")
        verify(main.sendingCall)
        // The station acknowledges: the row is free again.
        verify(bridgeSpy.raise("messageAcked"))
        compare(child(page, "messageField").placeholderText, "COMPOSE MESSAGE")
        compare(child(page, "sendButton").text, "Send")
        // The next message goes on the same channel without the drawer.
        bridgeSpy.clear()
        child(page, "messageField").text = "again"
        child(page, "sendButton").clicked()
        compare(bridgeSpy.count(data.name), 1)
        verify(!drawer.opened)
    }

    function test_cancel_runs_the_pages_abort() {
        typeAndSend("K1ABC", "ALE1", 6, "hi")
        var drawer = opened(child(page, "convChannelDrawer"))
        child(drawer, "cancelButton").clicked()
        compare(bridgeSpy.count("tx_abort"), 1)
        compare(bridgeSpy.count("send_ale_call"), 0)
        tryVerify(function() { return !drawer.opened })
        compare(child(page, "messageField").placeholderText, "COMPOSE MESSAGE")
        compare(storedMessages("K1ABC", "ALE1"), [])
        // Escape is a cancel too.
        child(page, "sendButton").enabled = true
        child(page, "messageField").text = "again"
        child(page, "sendButton").clicked()
        opened(drawer)
        var escape = findChild(drawer, "escapeShortcut")
        verify(escape !== null && escape.enabled)
        escape.activated()
        compare(bridgeSpy.count("tx_abort"), 2)
        tryVerify(function() { return !drawer.opened })
    }

    function test_manual_drawer_takes_over_the_message() {
        typeAndSend("K1ABC", "ALE1", 6, "hi")
        var drawer = opened(child(page, "convChannelDrawer"))
        page.linkOption = false
        drawer.linkOption = false
        child(drawer, "extraActionButton").clicked()
        var manual = opened(child(page, "convManualDrawer"))
        verify(manual.isForMessage)
        verify(!manual.linkOption)
        // The manual list has no AUTO and no channel tests while sending.
        verify(!child(manual, "autoRow").visible)
        verify(!manual.testable)
        manual.choose("CH1")
        compare(bridgeSpy.callsOf("send_ale_call"),
                [["K1ABC", "HI", "ALE1", "local", ["CH1"], false, false, false, false, false]])
        // Cancelling the manual drawer aborts as well.
        bridgeSpy.clear()
        manual.open()
        child(manual, "cancelButton").clicked()
        compare(bridgeSpy.count("tx_abort"), 1)
    }

    function test_channels_are_ranked_by_the_stations_link_quality() {
        main.selectedCallAddress = "K1ABC"
        main.selectedCallNetwork = "ALE1"
        main.selectedCallType = 6
        main.lqa_decay = 3
        main.lqa_window = 2
        var drawer = opened(child(main, "callSelectDrawer"))
        compare(rowNames(), ["CH1", "CH2"])
        compare(bridgeSpy.callsOf("getSortedLqa"), [[[7102000, 10145500], "K1ABC", 3, 2, true, 0]])
        // The store answers best first.
        verify(bridgeSpy.raise("lqaDbGetSortedLqa", ["K1ABC", [10145500, 7102000], [30, 31], [25, 31],
                                                     ["local", ""]]))
        compare(rowNames(), ["CH2", "CH1"])
        var list = child(drawer, "channelList")
        list.forceLayout()
        compare(child(list.itemAtIndex(0), "lqaText").text, "LQA 100%")
        compare(child(list.itemAtIndex(1), "lqaText").text, "NO LQA")
        // Without a message the choice is only handed over.
        var chosen = []
        drawer.channelChosen.connect(function(c) { chosen.push(c) })
        drawer.choose("CH2")
        compare(chosen, ["CH2"])
        compare(main.selectedCallChannel, "CH2")
        compare(bridgeSpy.count("send_ale_call"), 0)
    }

    function test_channel_test_from_the_manual_drawer() {
        main.selectedCallAddress = "K1ABC"
        main.selectedCallNetwork = "ALE1"
        var manual = opened(child(main, "manualSelectDrawer"))
        verify(manual.testable)
        var list = child(manual, "channelList")
        list.forceLayout()
        child(list.itemAtIndex(1), "testButton").clicked()
        compare(bridgeSpy.callsOf("send_ale_test"), [["K1ABC", "ALE1", "local", ["CH2"]]])
        compare(child(main, "channelSelectModel").get(1).state, "testing")
        verify(main.testInProgress)
        // The poll completed with a handshake: the channel's quality is
        // asked for again and the states reset.
        bridgeSpy.clear()
        verify(bridgeSpy.raise("aleTestSent", [10145500.0, true]))
        compare(bridgeSpy.callsOf("getSortedLqa").length, 1)
        compare(bridgeSpy.callsOf("getSortedLqa")[0][0], [10145500])
        compare(child(main, "channelSelectModel").get(1).state, "listen")
        verify(!main.testInProgress)
    }

    // A channel the ranking lists through a remote site goes out through
    // that site; the own radio's rows, AUTO and any later choice go local.
    function test_a_channel_heard_through_a_site_is_asked_for_through_it() {
        typeAndSend("K1ABC", "ALE1", 6, "hi")
        var drawer = opened(child(page, "convChannelDrawer"))
        verify(bridgeSpy.raise("lqaDbGetSortedLqa", ["K1ABC", [10145500, 7102000], [30, 31], [25, 31],
                                                     ["SITE1", "local"]]))
        var list = child(drawer, "channelList")
        list.forceLayout()
        list.itemAtIndex(0).clicked()
        compare(bridgeSpy.callsOf("send_ale_call"),
                [["K1ABC", "HI", "ALE1", "SITE1", ["CH2"], false, false, false, false, true]])
        compare(main.selectedCallRoute, "SITE1")
        // The next message on the same channel keeps the route.
        verify(bridgeSpy.raise("messageAcked"))
        bridgeSpy.clear()
        child(page, "messageField").text = "again"
        child(page, "sendButton").clicked()
        compare(bridgeSpy.callsOf("send_ale_call")[0][3], "SITE1")
        // Another station, or another channel, is the own radio's again.
        main.selectedCallAddress = "K2XYZ"
        compare(main.selectedCallRoute, "local")
        main.selectedCallRoute = "SITE1"
        main.selectedCallChannel = "CH1"
        compare(main.selectedCallRoute, "local")

        // A channel test of a row heard through the site polls through it.
        drawer.close()
        main.selectedCallAddress = "K1ABC"
        main.selectedCallNetwork = "ALE1"
        var manual = opened(child(main, "manualSelectDrawer"))
        verify(bridgeSpy.raise("lqaDbGetSortedLqa", ["K1ABC", [10145500, 7102000], [30, 31], [25, 31],
                                                     ["SITE1", ""]]))
        var rows = child(manual, "channelList")
        rows.forceLayout()
        bridgeSpy.clear()
        child(rows.itemAtIndex(0), "testButton").clicked()
        child(rows.itemAtIndex(1), "testButton").clicked()
        compare(bridgeSpy.callsOf("send_ale_test"),
                [["K1ABC", "ALE1", "SITE1", ["CH2"]], ["K1ABC", "ALE1", "local", ["CH1"]]])
    }

    function test_scan_drawer_stores_the_switches_and_starts_scanning() {
        var drawer = opened(child(main, "scanNetworkSelectDrawer"))
        compare(drawer.checked, { "ALE1": true, "AQC1": false, "SEL1": false })
        drawer.setChecked("ALE1", false)
        drawer.setChecked("AQC1", true)
        drawer.setChecked("SEL1", true)
        child(drawer, "confirmButton").clicked()
        compare(bridgeSpy.callsOf("modNetworkScan"), [["ALE1", -500], ["AQC1", 300], ["SEL1", 500]])
        compare(bridgeSpy.count("getNetworks"), 1)
        compare(bridgeSpy.callsOf("setScan"), [[true]])
        // Scanning shows only once the radio says so.
        verify(!main.user_scan_mode)
        verify(bridgeSpy.raise("userScanMode", [true]))
        verify(main.user_scan_mode)
        // Unchanged switches store nothing.
        bridgeSpy.clear()
        opened(drawer)
        child(drawer, "confirmButton").clicked()
        compare(bridgeSpy.count("modNetworkScan"), 0)
        compare(bridgeSpy.count("setScan"), 1)
    }

    function test_sounding_drawers_data() {
        return [
            { tag: "ALE, one channel", network: "ALE1", all: false, name: "send_ale_sounding",
              args: ["ALE1", ["CH2"]] },
            { tag: "AQC-ALE, all channels", network: "AQC1", all: true, name: "send_aqc_sounding",
              args: ["AQC1", ["CH2", "CH3"]] }
        ]
    }
    function test_sounding_drawers(data) {
        var networks = opened(child(main, "soundNetworkSelectDrawer"))
        compare(networks.networks, ["ALE1", "AQC1"])
        networks.choose(data.network)
        var channels = opened(child(main, "soundChannelSelectDrawer"))
        compare(bridgeSpy.count("getSortedLqa"), 0)
        if (data.all)
            child(channels, "extraActionButton").clicked()
        else
            channels.choose("CH2")
        compare(bridgeSpy.callsOf(data.name), [data.args])
        verify(bridgeSpy.raise("soundingComplete"))
        var model = child(main, "channelSelectModel")
        for (var i = 0; i < model.count; i++)
            compare(model.get(i).state, "listen")
    }

    function test_channel_test_of_a_directory_station() {
        var contacts = findChild(main, "contactModel")
        contacts.deleteAll()
        compare(contacts.newContact("K1ABC,1234", "ALE1,SEL1", "", 0, 0, 0, 1000, "Ann", "--", "--",
                                    "--", "--", "--", "--", "--", "--", "--", "--", false), 0)
        opened(child(main, "networkSelectDrawer")).choose("ALE1")
        var drawer = opened(child(main, "networkAddressSelectDrawer"))
        var model = findChild(main, "networkAddressModel")
        compare(model.count, 1)
        compare(model.get(0).address, "K1ABC")
        drawer.choose(0)
        compare(bridgeSpy.callsOf("send_ale_test"), [["K1ABC", "ALE1", "local", ["CH1", "CH2"]]])
        var dialog = child(main, "channelTestDialog")
        tryVerify(function() { return dialog.opened })
        compare([dialog.stationName, dialog.stationAddress, dialog.stationNetwork], ["Ann", "K1ABC", "ALE1"])
        // A selective-call network tests with a selective test call.
        dialog.close()
        bridgeSpy.clear()
        opened(child(main, "networkSelectDrawer")).choose("SEL1")
        opened(drawer).choose(0)
        compare(bridgeSpy.callsOf("send_test"), [[4, 1000, "1234", "4321", "SEL1", ["CH3"]]])
        contacts.deleteAll()
    }
}
