import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The directory page: contacts, the received calls it records in the
// activity log, and the notices of received messages and positions.
TestCase {
    id: test
    name: "Directory"
    when: windowShown

    property var main: null
    property var page: null
    property var activity: null
    property var contacts: null
    property var conversations: null

    function init() {
        bridgeSpy.clear()
        bridgeSpy.answer("fullScreen", false)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        activity = findChild(main, "allActivityModel")
        contacts = findChild(main, "contactModel")
        conversations = findChild(main, "convModel")
        activity.clearAll()
        contacts.deleteAll()
        var probe = Qt.createQmlObject("import com.tevok.chat 1.0; SqlConversationModel {}", test)
        probe.deleteEventsOlderThan(0)
        probe.destroy()
        main.aleSelfAddrs = ["MYCALL"]
        main.myAddr = "4321"
        page = findChild(main, "contactPage")
        verify(page !== null)
        findChild(main, "appWindow").selectContactPage()
        positionDialog().openUrl = function(url) { test.openedUrls.push(url) }
        openedUrls = []
    }
    function cleanup() {
        if (main)
            main.destroy()
        main = null
    }
    property var openedUrls: []

    function child(parent, name) {
        var found = findChild(parent, name)
        verify(found !== null, "no " + name)
        return found
    }
    function positionDialog() { return child(main, "positionDialog") }
    // A call record as the receive side builds it (15 positions, 16 for ALE).
    function record(callsign, selcall, destCallsign, destSelcall, family, message, extra) {
        var r = [callsign, selcall, destCallsign, destSelcall, family, 0, 1709649120, 30, 30, 0,
                 7102000, 0, message, "CH1", "NET1"]
        if (extra !== undefined)
            r.push(extra)
        return r
    }
    function rowsOfActivity() {
        var probe = Qt.createQmlObject("import com.tevok.chat 1.0; SqlAllActivityModel {}", test)
        var rows = []
        for (var i = 0; i < probe.rowCount(); i++) {
            var row = []
            for (var c = 0; c < 18; c++)
                row.push(probe.data(probe.index(i, 0), 256 + c))
            rows.push(row)
        }
        probe.destroy()
        return rows
    }

    function test_received_calls_data() {
        return [
            { tag: "selective call", record: record("--", "1234", "--", "5678", 4, ""),
              rows: [["1234", "1234", "--", "5678", 4, 30, 30, 7102000, "CH1", "NET1", 0, 0, 1, "--",
                      1709649120, false, "local"]] },
            { tag: "own sounding", record: record("MYCALL", "--", "--", "--", 6, "", ""), rows: [] },
            { tag: "ground", record: record("K1ABC", "--", "W1AW", "--", 7, "hi"),
              rows: [["GROUND", "--", "W1AW", "--", 7, 30, 30, 7102000, "CH1", "NET1", 0, 7, 1, "hi",
                      1709649120, false, "local"]] },
            { tag: "empty sender", record: record("--", "", "--", "5678", 4, ""), rows: [] },
            { tag: "ALE through a site", record: record("K1ABC", "--", "W1AW", "--", 6, "", "wss://s:1"),
              rows: [["K1ABC", "--", "W1AW", "--", 6, 30, 30, 7102000, "CH1", "NET1", 0, 0, 1, "--",
                      1709649120, false, "wss://s:1"]] },
            { tag: "own call out", record: record("--", "4321", "--", "5678", 4, ""),
              rows: [["4321", "4321", "--", "5678", 4, 30, 30, 7102000, "CH1", "NET1", 0, 0, 1, "--",
                      1709649120, true, "local"]] }
        ]
    }
    function test_received_calls(data) {
        verify(bridgeSpy.raise("messageReceived", [data.record]))
        var rows = rowsOfActivity()
        compare(rows.length, data.rows.length)
        for (var i = 0; i < rows.length; i++) {
            // Column 7 (lqa) is the model's own figure.
            var expected = data.rows[i].slice(0, 7).concat([rows[i][7]]).concat(data.rows[i].slice(7))
            expected[16] = expected[16] ? 1 : 0
            compare(rows[i], expected)
        }
    }

    // A contact's row shows the link quality the channel drawer shows: the
    // best channel of the LQA store's ranking over the channels of the
    // contact's networks, asked for when the station is heard (a decode's
    // own figures count bit errors, not quality) and when the contact is
    // saved, also after the station was heard.
    function lqaPlan() {
        main.networkNames = ["N1", "N2"]
        main.networkChannels = ["CH1,CH2", "CH3"]
        main.channelNames = ["CH1", "CH2", "CH3"]
        main.channelFrequencies = [7102000, 10145500, 14109000]
        main.channelModes = ["USB", "USB", "USB"]
        main.lqa_decay = 3
        main.lqa_window = 2
    }
    function contactRow(name) {
        for (var i = 0; i < contacts.rowCount(); i++)
            if (contacts.data(contacts.index(i, 0), 256 + 10) === name)
                return i
        return -1
    }
    // ber, sinad, lqa, frequency, timestamp of a contact's row
    function lqaFields(name) {
        var row = contactRow(name)
        verify(row >= 0, name)
        var field = function(n) { return contacts.data(contacts.index(row, 0), 256 + n) }
        return [field(3), field(4), field(5), field(6), field(8)]
    }
    function test_calls_update_the_link_quality_of_known_contacts_data() {
        return [
            { tag: "ALE", record: record("K1ABC", "--", "W1AW", "--", 6, ""), asked: true },
            { tag: "AQC-ALE", record: record("K1ABC", "--", "W1AW", "--", 5, ""), asked: true },
            { tag: "selective call, no measured figures", record: record("--", "K1ABC", "--", "5678", 4, ""),
              asked: false },
            { tag: "unknown station", record: record("W9XYZ", "--", "W1AW", "--", 6, ""), asked: false },
        ]
    }
    function test_calls_update_the_link_quality_of_known_contacts(data) {
        lqaPlan()
        verify(contacts.newContact("K1ABC,9876", "N1,N2", "", 0, 0, 0, 0, "Al", "--", "--", "--",
                                   "--", "--", "--", "--", "--", "--", "--", false) === 0)
        var r = data.record
        r[7] = 2
        r[8] = 20
        r[10] = 14109000
        verify(bridgeSpy.raise("messageReceived", [r]))
        compare(lqaFields("Al"), [0, 0, 0, 0, 0], "a decode's figures are no ranking")
        if (!data.asked) {
            compare(bridgeSpy.count("getSortedLqa"), 0)
            return
        }
        compare(bridgeSpy.callsOf("getSortedLqa"), [[[7102000, 10145500], "K1ABC", 3, 2, true, 0]])
        // Other questions' answers: another station, the drawer's channels.
        verify(bridgeSpy.raise("lqaDbGetSortedLqa", ["W9XYZ", [7102000, 10145500], [30, 30], [30, 30],
                                                     ["local", "local"]]))
        verify(bridgeSpy.raise("lqaDbGetSortedLqa", ["K1ABC", [7102000], [30], [30], ["local"]]))
        compare(lqaFields("Al"), [0, 0, 0, 0, 0])
        verify(bridgeSpy.raise("lqaDbGetSortedLqa", ["K1ABC", [10145500, 7102000], [28, 31], [20, 31],
                                                     ["local", "local"]]))
        compare(lqaFields("Al"), [28, 20, Math.round(main.lqaScore(28, 20)), 10145500, 1709649120])
        var list = child(page, "contactList")
        list.forceLayout()
        compare(child(child(list, "contactRow0"), "contactLqa").text, main.lqaFormat(28, 20))
        // Nothing in the store's window: no LQA, as the drawer shows it.
        verify(bridgeSpy.raise("messageReceived", [r]))
        verify(bridgeSpy.raise("lqaDbGetSortedLqa", ["K1ABC", [10145500, 7102000], [31, 31], [31, 31],
                                                     ["local", "local"]]))
        compare(lqaFields("Al").slice(0, 3), [31, 31, 0])
        compare(child(child(list, "contactRow0"), "contactLqa").text, "NO LQA")
    }

    function test_saved_contact_shows_the_stores_link_quality() {
        lqaPlan()
        var form = child(page, "contactForm")
        form.openNew("K1ABC", "N1")
        form.values = { "name": "Bravo", "addresses": "K1ABC,1234;5678", "networks": "N1,N2" }
        compare(form.save(), 0)
        form.close()
        compare(bridgeSpy.callsOf("getSortedLqa"), [[[7102000, 10145500], "K1ABC", 3, 2, true, 0]])
        verify(bridgeSpy.raise("lqaDbGetSortedLqa", ["K1ABC", [7102000, 10145500], [28, 30], [20, 10],
                                                     ["local", "local"]]))
        var list = child(page, "contactList")
        list.forceLayout()
        compare(child(child(list, "contactRow0"), "contactLqa").text, "LQA 87%")
        compare(lqaFields("Bravo")[3], 7102000)
    }

    function test_own_soundings_logged_when_asked() {
        main.recentsViewLogMySoundings = true
        verify(bridgeSpy.raise("messageReceived", [record("MYCALL", "--", "--", "--", 6, "", "")]))
        compare(rowsOfActivity().length, 1)
    }

    function test_call_history_count_prunes() {
        main.callHistoryCount = 3
        for (var i = 0; i < 4; i++) {
            var r = record("--", "12" + i + "0", "--", "5678", 4, "")
            r[6] = 1709649120 + i
            verify(bridgeSpy.raise("messageReceived", [r]))
        }
        var rows = rowsOfActivity()
        compare(rows.length, 3)
        compare(rows.map(function(row) { return row[1] }), ["1230", "1220", "1210"])
    }

    function test_received_page_opens_the_notice() {
        var r = record("--", "1234", "--", "4321", 4, "hello")
        verify(bridgeSpy.raise("inboundMsg", [r, 0, ""]))
        var dialog = child(main, "msg_dialog")
        tryVerify(function() { return dialog.opened })
        compare(dialog.lines.length, 3)
        compare(dialog.lines[0], "1234 / 7102 kHz")
        compare(dialog.lines[1], "hello")
        compare(dialog.lines[2], "14:32:00 UTC")
        compare(dialog.selcall, "1234")
        compare(dialog.network, "NET1")
        compare(dialog.emergency, false)
        verify(dialog.flashing)
        verify(child(main, "messageAnswerTimer").running)
        verify(child(main, "messageReceivedTimer").running)
        verify(child(main, "selectiveMsgAlertTimer").running)
        compare(conversations.rowCount(), 0)
        var probe = Qt.createQmlObject("import com.tevok.chat 1.0; SqlConversationModel {}", test)
        probe.setNetwork("NET1")
        probe.setRecipient("1234")
        compare(probe.rowCount(), 1)
        compare(probe.data(probe.index(0, 0), 256), "1234")
        compare(probe.data(probe.index(0, 0), 257), "Me")
        probe.destroy()
    }

    function test_ale_message_starts_no_answer_timeout() {
        var r = record("K1ABC", "--", "MYCALL", "--", 6, "line1\nline2\nline3\nline4", "")
        verify(bridgeSpy.raise("inboundMsg", [r, 0, ""]))
        var dialog = child(main, "msg_dialog")
        tryVerify(function() { return dialog.opened })
        compare(dialog.lines[0], "K1ABC / 7102 kHz")
        compare(dialog.lines[1], "line1\nline2\nline3")
        verify(!child(main, "messageAnswerTimer").running)
    }

    function test_received_form_opens_its_notice_and_reader_only() {
        var transfer = child(main, "rxTransferDialog")
        transfer.open()
        tryVerify(function() { return transfer.opened })
        var r = record("--", "1234", "--", "4321", 4, "ICS213;TO;FROM")
        verify(bridgeSpy.raise("inboundMsg", [r, 0, ""]))
        var form = child(main, "formReceivedDialog")
        tryVerify(function() { return form.opened })
        compare(form.title, "ICS 213 Received")
        compare(form.text, "Received Form ICS 213")
        compare(form.formText, "ICS213;TO;FROM")
        verify(!transfer.visible)
        var stack = child(main, "formsStack")
        tryVerify(function() { return stack.depth === 2 })
        compare(stack.currentItem.data, "ICS213;TO;FROM")
        verify(child(main, "formsWindow").visible)
        verify(!child(main, "msg_dialog").visible)
        var probe = Qt.createQmlObject("import com.tevok.chat 1.0; SqlConversationModel {}", test)
        probe.setNetwork("NET1")
        probe.setRecipient("1234")
        compare(probe.rowCount(), 0)
        probe.destroy()
    }

    function test_positions_data() {
        return [
            { tag: "emergency", signal: "emergencyLocationMessage", title: "Emergency At Location",
              emergency: true, alert: "emergencyMsgAlertTimer" },
            { tag: "position", signal: "locationMessage", title: "Location Message",
              emergency: false, alert: "selectiveMsgAlertTimer" }
        ]
    }
    function test_positions(data) {
        verify(bridgeSpy.raise(data.signal, ["4321", "1234", 51.5, -0.125]))
        var dialog = positionDialog()
        tryVerify(function() { return dialog.opened })
        compare(dialog.title, data.title)
        compare(dialog.emergency, data.emergency)
        compare(dialog.lines, ["1234", "Lat 51.500000  Lon -0.125000"])
        compare(main.from_location_lat, 51.5)
        compare(main.from_location_lon, -0.125)
        compare(main.from_location_selcall, "1234")
        verify(child(main, data.alert).running)
        verify(dialog.mapUrl.indexOf("mlat=51.500000&mlon=-0.125000") > 0)
        dialog.accept()
        compare(openedUrls, [dialog.mapUrl])
        verify(!dialog.flashing)
        verify(!child(main, data.alert).running)
    }

    function test_position_error_shows_the_text() {
        verify(bridgeSpy.raise("locationMessageError", ["4321", "1234", "No GPS Unit"]))
        var dialog = child(main, "positionErrorDialog")
        tryVerify(function() { return dialog.opened })
        compare(dialog.title, "Location Message")
        compare(dialog.lines, ["1234", "No GPS Unit"])
    }

    function test_contact_form_and_list() {
        var form = child(page, "contactForm")
        form.openNew("K1ABC", "NET1")
        form.values = { "name": "<b>X</b>", "addresses": "K1ABC", "networks": "NET1" }
        compare(form.save(), 0)
        var list = child(page, "contactList")
        list.forceLayout()
        compare(list.count, 1)
        var name = child(child(list, "contactRow0"), "contactName")
        compare(name.text, "<b>X</b>")
        compare(name.textFormat, Text.PlainText)

        form.openNew("K2DEF", "NET1")
        form.values = { "name": "<b>X</b>", "addresses": "K2DEF", "networks": "NET1" }
        verify(form.save() !== 0)
        compare(form.errorText, "Contact already exists!")
        form.close()

        page.editContact("<b>X</b>")
        compare(form.origName, "<b>X</b>")
        compare(form.field("addresses"), "K1ABC")
        form.values = { "name": "Y", "addresses": "K1ABC;K1ABD", "networks": "NET1" }
        compare(form.save(), 0)
        compare(contacts.findContactByName("Y")[0], "K1ABC;K1ABD")
        compare(contacts.findContactByName("<b>X</b>").length, 0)
        form.close()

        list.forceLayout()
        var row = child(list, "contactRow0")
        row.swipe.open(SwipeDelegate.Right)
        tryVerify(function() { return row.swipe.rightItem !== null })
        row.swipe.rightItem.clicked()
        list.forceLayout()
        compare(list.count, 0)
    }

    function test_contacts_refresh_every_minute() {
        var timer = child(page, "contactRefreshTimer")
        compare(timer.interval, 60000)
        verify(timer.running && timer.repeat)
    }
}
