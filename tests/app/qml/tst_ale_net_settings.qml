import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The ALE nets page: the stored nets, deletion, member lists from a CSV
// import or the directory, and the rule that this station holds a slot.
TestCase {
    id: test
    name: "AleNetSettings"
    when: windowShown

    property var main: null
    property var page: null

    function init() {
        bridgeSpy.clear()
        bridgeSpy.answer("fullScreen", false)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        main.aleSelfAddrs = ["MYCALL"]
        main.networkNames = ["ALE1", "ALE2"]
        main.aleNetNames = ["NET1", "NET2"]
        main.aleNetAddresses = ["NETA", "NETB"]
        main.aleNetNetworks = ["ALE1", "ALE2"]
        main.aleNetLinks = [1, 1]
        main.aleNetResponses = [1, 1]
        main.aleNetMembers = ["MYCALL,K1ABC", "W1AW"]
        findChild(main, "appWindow").selectSettingsPage()
        var stack = findChild(main, "settingsStack")
        stack.push("qrc:/qml/AleNetSettingsPage.qml")
        tryVerify(function() { return stack.currentItem.objectName === "aleNetSettingsPage" })
        page = stack.currentItem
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
    function dialogField(name) { return child(child(page, "netDialog").contentItem, name) }

    function test_nets_are_listed_and_deleted() {
        var list = child(page, "netList")
        list.forceLayout()
        compare(list.count, 2)
        var row = child(list, "netRow0")
        row.swipe.open(SwipeDelegate.Right)
        tryVerify(function() { return row.swipe.rightItem !== null })
        row.swipe.rightItem.clicked()
        compare(bridgeSpy.names(), ["deleteNet", "getNets"])
        compare(bridgeSpy.callsOf("deleteNet"), [["NET1"]])
    }

    function test_load_csv_result_enables_save_and_shows_the_report() {
        page.openNew()
        var dialog = child(page, "netDialog")
        tryVerify(function() { return dialog.opened })
        verify(!dialog.standardButton(Dialog.Save).enabled)
        page.csvChosen("file:///home/op/net.csv")
        compare(bridgeSpy.callsOf("loadAleNetCsv"), [["file:///home/op/net.csv"]])
        var report = "VALID NET:\n\tSLOT\t\tADDRESS\n\t1\t\tMYCALL\n\t2\t\tK2NEW\n"
        verify(bridgeSpy.raise("loadAleNetCsvResult", [true, "MYCALL,K2NEW", report]))
        compare(page.file_load_was_valid, true)
        compare(page.loaded_csv_string, "MYCALL,K2NEW")
        compare(dialogField("netStatus").text, report)
        verify(dialog.standardButton(Dialog.Save).enabled)
        verify(bridgeSpy.raise("loadAleNetCsvResult", [false, "", "INVALID: maximum slot number is 32\n"]))
        verify(!dialog.standardButton(Dialog.Save).enabled)
        compare(dialogField("netStatus").text, "INVALID: maximum slot number is 32\n")
    }

    function test_save_rules_data() {
        return [
            { tag: "new net stored", name: "NET3", address: "net3", members: "K1ABC,MYCALL",
              error: "", call: ["newNet", ["NET3", "NET3", "ALE1", 1, 1, "K1ABC,MYCALL"]] },
            { tag: "no own slot", name: "NET3", address: "NET3", members: "K1ABC,W1AW",
              error: "Your self address must be assigned a slot! If it is, then check Settings->ALE Self Addresses to ensure you have a primary self address for this network." },
            { tag: "own address only as part of another", name: "NET3", address: "NET3",
              members: "MYCALLX", error: "Your self address must be assigned a slot! If it is, then check Settings->ALE Self Addresses to ensure you have a primary self address for this network." },
            { tag: "existing net", name: "NET1", address: "NET1", members: "MYCALL",
              error: "Net already exists!" },
            { tag: "no name", name: " ", address: "NET3", members: "MYCALL",
              error: "A net needs a name and an address!" },
            { tag: "no address", name: "NET3", address: "", members: "MYCALL",
              error: "A net needs a name and an address!" }
        ]
    }
    function test_save_rules(data) {
        page.openNew()
        verify(bridgeSpy.raise("loadAleNetCsvResult", [true, data.members, "VALID NET:\n"]))
        bridgeSpy.clear()
        compare(page.save(data.name, data.address, "ALE1"), data.error)
        if (data.error === "") {
            compare(bridgeSpy.names(), [data.call[0], "getNets"])
            compare(bridgeSpy.callsOf(data.call[0]), [data.call[1]])
        } else {
            compare(bridgeSpy.names(), [])
        }
        if (data.error === page.selfAddressMissing) {
            compare(page.loaded_csv_string, "")
            verify(!page.file_load_was_valid)
        }
    }

    function test_edit_shows_members_and_changes_the_net() {
        child(child(page, "netList"), "netRow0").clicked()
        var dialog = child(page, "netDialog")
        tryVerify(function() { return dialog.opened })
        compare(dialog.title, "Edit ALE Net")
        compare(dialogField("netStatus").text, "\tSLOT\t\tADDRESS\n\t1\t\tMYCALL\n\t2\t\tK1ABC\n")
        compare(dialogField("netNetwork").currentText, "ALE1")
        verify(bridgeSpy.raise("loadAleNetCsvResult", [true, "K1ABC,MYCALL", "VALID NET:\n"]))
        dialog.accept()
        compare(bridgeSpy.callsOf("modNet"), [["NET1", "NETA", "ALE1", 1, 1, "K1ABC,MYCALL"]])
        compare(bridgeSpy.count("getNets"), 1)
    }

    function test_member_picker() {
        var calls = []
        page.contactDirectory = {
            setSortAddressDescending: function() { calls.push("setSortAddressDescending") },
            buildContactAddrList: function(own) {
                calls.push("buildContactAddrList " + own.join(","))
                return [["", "MYCALL"], ["K1ABC;K1ABD", "W1AW"], ["W1AW"]]
            },
            resetSort: function() { calls.push("resetSort") }
        }
        page.openNew()
        page.openPicker()
        compare(calls, ["setSortAddressDescending", "buildContactAddrList MYCALL", "resetSort"])
        compare(page.pickerAddresses, ["MYCALL", "K1ABC", "K1ABD", "W1AW"])
        page.pick("MYCALL")
        page.pick("K1ABD")
        compare(page.loaded_csv_string, "MYCALL,K1ABD")
        verify(page.file_load_was_valid)
        compare(page.save("NET3", "NET3", "ALE2"), "")
        compare(bridgeSpy.callsOf("newNet"), [["NET3", "NET3", "ALE2", 1, 1, "MYCALL,K1ABD"]])
    }

    function test_picker_reads_the_real_directory() {
        var contacts = findChild(main, "contactModel")
        contacts.deleteAll()
        contacts.newContact("K1ABC", "ALE1", "", 0, 0, 0, 0, "Abe", "", "", "", "", "", "", "", "", "",
                            "", false)
        contacts.newContact("W1AW;W1AX", "ALE1", "", 0, 0, 0, 0, "Hiram", "", "", "", "", "", "", "", "",
                            "", "", false)
        page.openPicker()
        compare(page.pickerAddresses, ["MYCALL", "W1AW", "W1AX", "K1ABC"])
        page.pick("bad address")
        verify(!page.file_load_was_valid)
        contacts.deleteAll()
    }
}
