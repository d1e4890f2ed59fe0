import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The own ALE addresses: the list the store answers, one primary address
// per network whatever the operator adds, moves or deletes, the refusals.
TestCase {
    id: test
    name: "AleAddressSettings"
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
        page = findChild(main, "settingsStack").push("qrc:/qml/AleAddressSettingsPage.qml", {}, StackView.Immediate)
        verify(page !== null)
        verify(bridgeSpy.raise("networkDbGetNetworks", [["ALE1", 200, 6, 0, 10, "None", false, true, false, " ",
                                                         "SEL1", 200, 4, 0, 10, "None", false, true, false, " ",
                                                         "AQC1", 200, 5, 0, 10, "None", false, true, false, " "]]))
        verify(bridgeSpy.raise("addressDbGetAddresses", [["K1ABC", "K1ABC2"], ["ALE1", "ALE1"], [true, false]]))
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
    function saveAs(address, network, primary) {
        child("addressField").text = address
        child("networkCombo").currentIndex = page.aleNetworks().indexOf(network)
        child("primaryBox").checked = primary
        bridgeSpy.clear()
        child("saveButton").clicked()
    }

    function test_opening_asks_the_stores_and_offers_only_ale_networks() {
        var stack = findChild(main, "settingsStack")
        stack.pop(StackView.Immediate)
        bridgeSpy.clear()
        page = stack.push("qrc:/qml/AleAddressSettingsPage.qml", {}, StackView.Immediate)
        compare(bridgeSpy.names(), ["getNetworks", "getAllAddresses"])
        compare(page.aleNetworks(), ["ALE1", "AQC1"])
        verify(!child("noNetworkHint").visible)
        var list = child("addressList")
        list.forceLayout()
        compare(list.count, 2)
        verify(bridgeSpy.raise("networkDbGetNetworks", [[]]))
        verify(child("noNetworkHint").visible)
    }

    // Each case: what the operator saves, and what reaches the store.
    function test_primary_rule_data() {
        return [
            { tag: "first address of a network is primary", address: "w1aw", network: "AQC1", primary: false,
              calls: [["newAddress", "W1AW", "AQC1", 1]] },
            { tag: "second address as asked", address: "K1ABC3", network: "ALE1", primary: false,
              calls: [["newAddress", "K1ABC3", "ALE1", 0]] },
            { tag: "new primary", address: "K1ABC3", network: "ALE1", primary: true,
              calls: [["newAddress", "K1ABC3", "ALE1", 1]] },
            { tag: "primary kept when edited", edit: 0, address: "K1ABD", network: "ALE1", primary: false,
              calls: [["modAddress", "K1ABC", "ALE1", "K1ABD", "ALE1", 1]] },
            { tag: "primary moving away hands over", edit: 0, address: "K1ABC", network: "AQC1", primary: false,
              calls: [["modAddress", "K1ABC", "ALE1", "K1ABC", "AQC1", 1],
                      ["modAddress", "K1ABC2", "ALE1", "K1ABC2", "ALE1", 1]] },
            { tag: "other made primary", edit: 1, address: "K1ABC2", network: "ALE1", primary: true,
              calls: [["modAddress", "K1ABC2", "ALE1", "K1ABC2", "ALE1", 1]] },
        ]
    }
    function test_primary_rule(data) {
        if (data.edit !== undefined)
            page.openEdit(data.edit)
        else
            page.openNew()
        saveAs(data.address, data.network, data.primary)
        compare(child("addressError").text, "")
        var expected = data.calls.concat([["getAllAddresses"]])
        compare(bridgeSpy.calls(), expected.map(function(c) { return { name: c[0], args: c.slice(1) } }))
    }

    function test_deleting_the_primary_promotes_the_next() {
        bridgeSpy.clear()
        page.deleteAddress(0)
        compare(bridgeSpy.calls(), [{ name: "deleteAddress", args: ["K1ABC", "ALE1"] },
                                    { name: "modAddress", args: ["K1ABC2", "ALE1", "K1ABC2", "ALE1", 1] },
                                    { name: "getAllAddresses", args: [] }])
        bridgeSpy.clear()
        page.deleteAddress(1)
        compare(bridgeSpy.names(), ["deleteAddress", "getAllAddresses"])
    }

    function test_refusals_data() {
        return [
            { tag: "empty", address: "", network: "ALE1", error: "An ALE address is 1 to 15 letters and digits." },
            { tag: "wildcard", address: "K1?", network: "ALE1", error: "An ALE address is 1 to 15 letters and digits." },
            { tag: "padding", address: "K1@", network: "ALE1", error: "An ALE address is 1 to 15 letters and digits." },
            { tag: "no network", address: "K1X", network: "", error: "Choose an ALE network (add one on the Networks page first)." },
            { tag: "duplicate", address: "k1abc2", network: "ALE1", error: "K1ABC2 is already an address on ALE1." },
        ]
    }
    function test_refusals(data) {
        page.openNew()
        saveAs(data.address, data.network, true)
        compare(child("addressError").text, data.error)
        compare(bridgeSpy.calls(), [])
    }
}
