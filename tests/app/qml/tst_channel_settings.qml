import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The channels page: the list the store answers in name order, new and
// edited channels with their networks and their scan and traffic flags, the
// frequency range the radio page shares, the refusals, deletion.
TestCase {
    id: test
    name: "ChannelSettings"
    when: windowShown

    property var main: null
    property var page: null

    function init() {
        bridgeSpy.clear()
        bridgeSpy.answer("fullScreen", false)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        tryVerify(function() { return bridgeSpy.count("openCtrlConnection") > 0 })
        findChild(main, "appWindow").selectSettingsPage()
        var stack = findChild(main, "settingsStack")
        bridgeSpy.clear()
        page = stack.push("qrc:/qml/ChannelSettingsPage.qml", {}, StackView.Immediate)
        verify(page !== null)
        // What the store answers, through the window as in the program.
        verify(bridgeSpy.raise("channelDbGetChannels", [["CH1", "CH2"], [7102000, 14109000], ["USB", "LSB"],
                                                        [1, 0], [true, false], [true, true], [true, false],
                                                        [false, true]]))
        verify(bridgeSpy.raise("networkDbGetNetworks", [["ALE1", 200, 6, 60, 10, "None", false, true, false, "CH1",
                                                         "SEL1", -300, 4, 0, 5, "SHARES", true, true, false, " "]]))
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
    function fill(name, khz, mode, networks) {
        child("nameField").text = name
        child("frequencyField").text = khz
        child("modeCombo").currentIndex = page.modes.indexOf(mode)
        for (var i = 0; i < main.networkNames.length; i++)
            page.networkBox(i).checked = networks.indexOf(main.networkNames[i]) >= 0
        child("saveButton").clicked()
    }

    function test_opening_asks_the_store_and_lists_its_answer() {
        var stack = findChild(main, "settingsStack")
        stack.pop(StackView.Immediate)
        bridgeSpy.clear()
        page = stack.push("qrc:/qml/ChannelSettingsPage.qml", {}, StackView.Immediate)
        compare(bridgeSpy.names(), ["getChannels", "getNetworks"])
        var list = child("channelList")
        list.forceLayout()
        compare(list.count, 2)
        verify(child("channelRow0").contentItem.text.indexOf("7102 kHz") >= 0)
        verify(child("channelRow0").contentItem.text.indexOf("ALE1") >= 0)
        verify(child("channelRow1").contentItem.text.indexOf("RX only") >= 0)
    }

    function test_new_channel_joins_its_networks() {
        page.openNew()
        tryVerify(function() { return child("channelDialog").opened })
        bridgeSpy.clear()
        fill("CH3", "3596.5", "LSB", ["ALE1", "SEL1"])
        compare(child("channelError").text, "")
        compare(bridgeSpy.callsOf("newChannel"), [["CH3", 3596500, "LSB", true, true, true, true, false]])
        compare(bridgeSpy.callsOf("modNetwork"),
                [["ALE1", 200, 6, 60, 10, "None", false, true, false, "CH1,CH3"],
                 ["SEL1", -300, 4, 0, 5, "SHARES", true, true, false, "CH3"]])
        compare(bridgeSpy.names().slice(-2), ["getChannels", "getNetworks"])
        tryVerify(function() { return !child("channelDialog").visible })
    }

    function test_refusals_data() {
        return [
            { tag: "no name", name: " ", khz: "7102", error: "A channel needs a name." },
            { tag: "comma", name: "A,B", khz: "7102", error: "A channel name cannot hold \",\", \";\", \"]\" or a line break." },
            { tag: "semicolon", name: "A;B", khz: "7102", error: "A channel name cannot hold \",\", \";\", \"]\" or a line break." },
            { tag: "bracket", name: "A]", khz: "7102", error: "A channel name cannot hold \",\", \";\", \"]\" or a line break." },
            { tag: "line break", name: "A\nB", khz: "7102", error: "A channel name cannot hold \",\", \";\", \"]\" or a line break." },
            { tag: "duplicate", name: "CH2", khz: "7102", error: "A channel named CH2 already exists." },
            { tag: "below the radios' range", name: "LOW", khz: "29.9", error: "The frequency must be between 30 and 60000 kHz." },
            { tag: "above the radios' range", name: "HIGH", khz: "60000.1", error: "The frequency must be between 30 and 60000 kHz." },
            { tag: "no number", name: "X", khz: "7.1MHz", error: "The frequency must be between 30 and 60000 kHz." },
            { tag: "empty frequency", name: "X", khz: "", error: "The frequency must be between 30 and 60000 kHz." },
        ]
    }
    function test_refusals(data) {
        page.openNew()
        bridgeSpy.clear()
        fill(data.name, data.khz, "USB", [])
        compare(child("channelError").text, data.error)
        compare(bridgeSpy.calls(), [])
        verify(child("channelDialog").visible, "the dialog stays for a correction")
    }

    function test_edit_keeps_what_the_page_does_not_show_and_leaves_a_network() {
        page.openEdit(1)
        compare(child("nameField").text, "CH2")
        verify(child("nameField").readOnly)
        compare(child("frequencyField").text, "14109")
        compare(child("modeCombo").currentText, "LSB")
        verify(!child("txBox").checked)
        // CH2 is stored unscanned, as a traffic channel, its band closed to transmit.
        verify(!child("scanBox").checked)
        verify(child("trafficBox").checked)
        bridgeSpy.clear()
        fill("CH2", "14109", "LSB", [])
        compare(bridgeSpy.callsOf("modChannel"), [["CH2", 14109000, "LSB", false, false, true, false, true]])
        page.openEdit(0)
        verify(page.networkBox(0).checked)
        verify(child("scanBox").checked)
        verify(!child("trafficBox").checked)
        bridgeSpy.clear()
        child("txBox").checked = false
        fill("CH1", "7103", "USB", [])
        compare(bridgeSpy.callsOf("modChannel"), [["CH1", 7103000, "USB", true, false, true, true, false]])
        compare(bridgeSpy.callsOf("modNetwork"), [["ALE1", 200, 6, 60, 10, "None", false, true, false, ""]])
    }

    function test_scan_and_traffic_flags_are_the_operators() {
        page.openNew()
        verify(child("scanBox").checked, "a new channel is scanned unless the operator says not")
        verify(!child("trafficBox").checked)
        child("scanBox").checked = false
        child("trafficBox").checked = true
        bridgeSpy.clear()
        fill("TC1", "7000", "USB", ["ALE1"])
        compare(bridgeSpy.callsOf("newChannel"), [["TC1", 7000000, "USB", false, true, true, true, true]])
        // A stored traffic channel takes traffic off again, and scanning on.
        page.openEdit(1)
        child("scanBox").checked = true
        child("trafficBox").checked = false
        bridgeSpy.clear()
        fill("CH2", "14109", "LSB", [])
        compare(bridgeSpy.callsOf("modChannel"), [["CH2", 14109000, "LSB", true, false, true, false, false]])
        verify(child("channelRow1").contentItem.text.indexOf("traffic") >= 0)
        verify(child("channelRow0").contentItem.text.indexOf("traffic") < 0)
    }

    function test_the_radio_page_takes_the_same_range() {
        var radio = findChild(main, "radioPage")
        verify(radio !== null)
        compare(page.lowestKhz * 1000, radio.lowestHz)
        compare(page.highestKhz * 1000, radio.highestHz)
        // The 6 m calling frequency of selective calling is a channel.
        page.openNew()
        bridgeSpy.clear()
        fill("SIX", "50161", "USB", [])
        compare(child("channelError").text, "")
        compare(bridgeSpy.callsOf("newChannel")[0][1], 50161000)
    }

    function test_rows_keep_their_place_when_the_store_files_an_edit_last() {
        verify(bridgeSpy.raise("channelDbGetChannels", [["ch10", "CH2", "Alpha"], [7000000, 7100000, 7200000],
                                                        ["USB", "USB", "USB"], [1, 1, 1], [true, true, true],
                                                        [true, true, true], [true, true, true],
                                                        [false, false, false]]))
        var list = child("channelList")
        list.forceLayout()
        var rows = function() {
            var names = []
            for (var i = 0; i < list.count; i++)
                names.push(child("channelRow" + i).contentItem.text.split("    ")[0])
            return names
        }
        compare(rows(), ["Alpha", "CH2", "ch10"])
        // The store answers an edit of CH2 with it filed last.
        verify(bridgeSpy.raise("channelDbGetChannels", [["ch10", "Alpha", "CH2"], [7000000, 7200000, 7100500],
                                                        ["USB", "USB", "USB"], [1, 1, 1], [true, true, true],
                                                        [true, true, true], [true, true, true],
                                                        [false, false, false]]))
        list.forceLayout()
        compare(rows(), ["Alpha", "CH2", "ch10"])
        // The same click opens the same channel.
        child("channelRow1").clicked()
        compare(child("nameField").text, "CH2")
        compare(child("frequencyField").text, "7100.5")
    }

    function test_delete_leaves_every_network() {
        bridgeSpy.clear()
        page.deleteChannel("CH1")
        compare(bridgeSpy.names(), ["deleteChannel", "modNetwork", "getChannels", "getNetworks"])
        compare(bridgeSpy.callsOf("deleteChannel"), [["CH1"]])
        compare(bridgeSpy.callsOf("modNetwork")[0][9], "")
    }

    function test_store_refusal_is_shown() {
        verify(bridgeSpy.raise("channelDbError", ["New channel failed"]))
        var dialog = child("storeErrorDialog")
        tryVerify(function() { return dialog.opened })
        compare(dialog.text, "New channel failed")
    }

    function test_bands_button_stays() {
        compare(child("bandsButton").text, "Bands")
    }
}
