import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The networks page: the list the store answers in name order, new and
// edited networks with their kind (every kind the store knows kept as it
// is), scan dwell and ordered channels, the refusals, deletion.
TestCase {
    id: test
    name: "NetworkSettings"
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
        bridgeSpy.clear()
        page = findChild(main, "settingsStack").push("qrc:/qml/NetworkSettingsPage.qml", {}, StackView.Immediate)
        verify(page !== null)
        verify(bridgeSpy.raise("channelDbGetChannels", [["CH1", "CH2", "CH3"], [7102000, 14109000, 3596000],
                                                        ["USB", "USB", "USB"], [1, 1, 1], [true, true, true],
                                                        [true, true, true], [true, true, true],
                                                        [false, false, false]]))
        verify(bridgeSpy.raise("networkDbGetNetworks", [["ALE1", 200, 6, 60, 10, "None", false, true, false, "CH1,CH2",
                                                         "SEL1", -300, 4, 0, 5, "SHARES", true, false, true, " "]]))
        verify(bridgeSpy.raise("addressDbGetAddresses", [["MYCALL"], ["ALE1"], [true]]))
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

    function test_opening_asks_the_stores() {
        var stack = findChild(main, "settingsStack")
        stack.pop(StackView.Immediate)
        bridgeSpy.clear()
        page = stack.push("qrc:/qml/NetworkSettingsPage.qml", {}, StackView.Immediate)
        compare(bridgeSpy.names(), ["getChannels", "getNetworks", "getAllAddresses"])
        var list = child("networkList")
        list.forceLayout()
        compare(list.count, 2)
        compare(page.rowText(0), "ALE1    ALE    scan 200 ms    CH1, CH2")
        compare(page.rowText(1), "SEL1    CCIR 493-4 OPEN    not scanned    ")
        // An ALE network without a primary address says so.
        verify(bridgeSpy.raise("addressDbGetAddresses", [[], [], []]))
        compare(page.rowText(0), "ALE1    ALE    scan 200 ms    CH1, CH2    (no primary self address)")
    }

    function test_new_network_with_ordered_channels() {
        page.openNew()
        tryVerify(function() { return child("networkDialog").opened })
        child("nameField").text = "AQC1"
        child("kindCombo").currentIndex = 1
        child("dwellSpin").value = 500
        child("soundSpin").value = 30
        child("preambleSpin").value = 12
        child("reportCombo").currentIndex = 2
        child("voiceBox").checked = true
        child("filterBox").checked = true
        page.addMember("CH3")
        page.addMember("CH1")
        page.addMember("CH1")
        page.moveMember(1, 0)
        compare(page.members, ["CH1", "CH3"])
        compare(child("channelChoice").model, ["CH2"])
        bridgeSpy.clear()
        child("saveButton").clicked()
        compare(child("networkError").text, "")
        compare(bridgeSpy.callsOf("newNetwork"), [["AQC1", 500, 5, 30, 12, "HFLINK", true, true, true, "CH1,CH3"]])
        compare(bridgeSpy.names(), ["newNetwork", "getNetworks"])
    }

    function test_edit_keeps_the_stored_values_and_scan_off_stores_a_negative_dwell() {
        page.openEdit(1)
        compare(child("nameField").text, "SEL1")
        verify(child("nameField").readOnly)
        compare(child("kindCombo").currentText, "CCIR 493-4 OPEN")
        verify(!child("scanBox").checked)
        compare(child("dwellSpin").value, 300)
        compare(child("reportCombo").currentText, "SHARES")
        verify(!child("txBox").checked)
        compare(page.members, [])
        bridgeSpy.clear()
        child("saveButton").clicked()
        compare(bridgeSpy.callsOf("modNetwork"), [["SEL1", -300, 4, 0, 5, "SHARES", true, false, true, ""]])
        page.openEdit(0)
        compare(page.members, ["CH1", "CH2"])
        page.removeMember(0)
        child("kindCombo").currentIndex = 3
        bridgeSpy.clear()
        child("saveButton").clicked()
        compare(bridgeSpy.callsOf("modNetwork"), [["ALE1", 200, 1, 60, 10, "None", false, true, false, "CH2"]])
    }

    function test_refusals_data() {
        return [
            { tag: "no name", name: "", error: "A network needs a name." },
            { tag: "comma", name: "A,B", error: "A network name cannot hold \",\", \";\", \"]\" or a line break." },
            { tag: "bracket", name: "A]", error: "A network name cannot hold \",\", \";\", \"]\" or a line break." },
            { tag: "duplicate", name: "ALE1", error: "A network named ALE1 already exists." },
        ]
    }
    function test_refusals(data) {
        page.openNew()
        child("nameField").text = data.name
        bridgeSpy.clear()
        child("saveButton").clicked()
        compare(child("networkError").text, data.error)
        compare(bridgeSpy.calls(), [])
    }

    function test_every_kind_is_offered_and_named_in_full() {
        var combo = child("kindCombo")
        page.openNew()
        compare(combo.model, ["ALE", "AQC-ALE", "CCIR 493-4 OPEN", "CCIR 493-4 CODAN", "CCIR 493-4 ICOM",
                              "CCIR 493-4 VERTEX"])
        var metrics = Qt.createQmlObject("import QtQuick 2.12; TextMetrics {}", test)
        metrics.font = combo.font
        for (var i = 0; i < combo.model.length; i++) {
            metrics.text = combo.model[i]
            verify(combo.availableWidth >= metrics.advanceWidth, combo.model[i] + " is cut off")
        }
        metrics.destroy()
        // In the list the kind has a line of its own with the name.
        var title = findChild(child("networkRow1"), "rowTitle")
        compare(title.text, "SEL1    CCIR 493-4 OPEN")
        verify(!title.truncated)
    }

    // The station sends no QUENDAR call: no network is made with that
    // kind, and a stored one (a code plug's) is kept as it is.
    function test_a_quendar_network_saved_unchanged_stays_quendar_data() {
        return [
            { tag: "QUENDAR", type: 7, shows: "QUENDAR (as stored)" },
            { tag: "a kind the page has no name for", type: 9, shows: "Type 9 (as stored)" },
        ]
    }
    function test_a_quendar_network_saved_unchanged_stays_quendar(data) {
        verify(bridgeSpy.raise("networkDbGetNetworks", [["Q1", 300, data.type, 0, 5, "None", true, true, false, "CH3"]]))
        page.openEdit(0)
        compare(child("kindCombo").currentText, data.shows)
        bridgeSpy.clear()
        child("saveButton").clicked()
        compare(bridgeSpy.callsOf("modNetwork"), [["Q1", 300, data.type, 0, 5, "None", true, true, false, "CH3"]])
        // A new network offers no stored kind of another network.
        page.openNew()
        compare(child("kindCombo").count, 6)
    }

    function test_rows_keep_their_place_when_the_store_files_an_edit_last() {
        var list = child("networkList")
        var rows = function() {
            list.forceLayout()
            var names = []
            for (var i = 0; i < list.count; i++)
                names.push(findChild(child("networkRow" + i), "rowTitle").text.split("    ")[0])
            return names
        }
        verify(bridgeSpy.raise("networkDbGetNetworks", [["net10", 200, 6, 0, 10, "None", false, true, false, "CH1",
                                                         "NET2", 200, 6, 0, 10, "None", false, true, false, "CH2",
                                                         "Alpha", 200, 4, 0, 10, "None", false, true, false, "CH3"]]))
        compare(rows(), ["Alpha", "NET2", "net10"])
        // The store files the edited NET2 last.
        verify(bridgeSpy.raise("networkDbGetNetworks", [["net10", 200, 6, 0, 10, "None", false, true, false, "CH1",
                                                         "Alpha", 200, 4, 0, 10, "None", false, true, false, "CH3",
                                                         "NET2", 500, 6, 0, 10, "None", false, true, false, "CH2"]]))
        compare(rows(), ["Alpha", "NET2", "net10"])
        child("networkRow1").clicked()
        compare(child("nameField").text, "NET2")
        compare(child("dwellSpin").value, 500)
    }

    function test_delete_and_store_refusal() {
        bridgeSpy.clear()
        page.deleteNetwork("SEL1")
        compare(bridgeSpy.calls(), [{ name: "deleteNetwork", args: ["SEL1"] }, { name: "getNetworks", args: [] }])
        verify(bridgeSpy.raise("networkDbError", ["New network failed: UNIQUE constraint failed: NETWORK.name"]))
        var dialog = child("storeErrorDialog")
        tryVerify(function() { return dialog.opened })
        compare(dialog.text, "New network failed: UNIQUE constraint failed: NETWORK.name")
    }
}
