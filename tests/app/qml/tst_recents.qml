import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The Recents page on the real activity models (temporary database): the
// three lists, the missed-call caption, clearing and the export.
TestCase {
    id: test
    name: "Recents"
    when: windowShown

    property var main: null
    property var page: null
    property var activity: null
    property var myCalls: null
    property var stations: null

    function init() {
        bridgeSpy.clear()
        bridgeSpy.answer("fullScreen", false)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        activity = findChild(main, "allActivityModel")
        myCalls = findChild(main, "myCallsModel")
        stations = findChild(main, "newStationsModel")
        activity.clearAll()
        myCalls.clearAll()
        stations.clearAll()
        findChild(main, "contactModel").deleteAll()
        main.missedCallsCount = 0
        page = findChild(main, "activityPage")
        verify(page !== null)
        findChild(main, "appWindow").selectActivityPage()
    }
    function cleanup() {
        if (main)
            main.destroy()
        main = null
    }
    function now() { return Math.floor(Date.now() / 1000) }
    function child(parent, name) {
        var found = findChild(parent, name)
        verify(found !== null, "no " + name)
        return found
    }
    function addActivity(callsign, selcall, dest, family, ber, sinad, message, timestamp, source) {
        activity.newEvent(callsign, selcall, "--", dest, family, ber, sinad, 7102000, "CH1", "NET1", 0,
                          120, 1, message, timestamp, false, source)
    }
    function addMyCall(address, status, timestamp) {
        myCalls.newEvent(address, "--", 4, 31, 31, 7102000, "CH1", "NET1", 0, 120, status, "--",
                         timestamp, true)
    }
    function rowsOf(list) {
        list.forceLayout()
        return list.count
    }
    function showTab(index) {
        child(page, "recentsTabs").currentIndex = index
    }

    function test_my_calls_caption_counts_missed_calls() {
        var tab = child(page, "myCallsTab")
        compare(tab.text, "My Calls")
        addMyCall("1234", 0, now() - 20)
        addMyCall("5678", 0, now() - 10)
        main.missedCallsCount = myCalls.getMissedCount()
        compare(tab.text, "My Calls (2)")
    }

    function test_all_activity_search_for_relay_rows() {
        addActivity("--", "9801", "1234", 4, 31, 31, "--", now() - 30, "local")
        addActivity("--", "1234", "5678", 4, 31, 31, "--", now() - 20, "local")
        addActivity("K1ABC", "--", "W1AW", 6, 20, 20, "--", now() - 10, "local")
        var list = child(page, "activityList")
        compare(rowsOf(list), 3)
        child(page, "searchField").text = "relay"
        compare(rowsOf(list), 1)
        compare(child(list, "activityRow0").callText, "9801 to 1234")
        child(page, "searchField").text = ""
        compare(rowsOf(list), 3)
    }

    function test_newer_than_limits_the_age() {
        addActivity("--", "1111", "2222", 4, 31, 31, "--", now() - 2 * 86400, "local")
        addActivity("--", "3333", "4444", 4, 31, 31, "--", now() - 7200, "local")
        addActivity("--", "5555", "6666", 4, 31, 31, "--", now() - 60, "local")
        var list = child(page, "activityList")
        var newer = child(page, "newerBox")
        var minutes = child(page, "minutesBox")
        compare(minutes.from, 60)
        compare(minutes.to, 1440)
        compare(minutes.stepSize, 60)
        compare(minutes.value, 1440)
        newer.toggle()
        newer.toggled()
        compare(rowsOf(list), 2)
        minutes.value = 60
        minutes.valueModified()
        compare(rowsOf(list), 1)
        newer.toggle()
        newer.toggled()
        compare(rowsOf(list), 3)
    }

    function test_sort_by_lqa_and_back_to_time() {
        addActivity("A1", "--", "B1", 6, 10, 10, "--", now() - 30, "local")
        addActivity("A2", "--", "B2", 6, 30, 30, "--", now() - 20, "local")
        addActivity("A3", "--", "B3", 6, 1, 1, "--", now() - 10, "local")
        var list = child(page, "activityList")
        var box = child(page, "lqaSortBox")
        rowsOf(list)
        compare(child(list, "activityRow0").callText, "A3 to B3")
        box.toggle()
        box.toggled()
        rowsOf(list)
        compare(child(list, "activityRow0").callText, "A2 to B2")
        compare(child(list, "activityRow2").callText, "A3 to B3")
        box.toggle()
        box.toggled()
        rowsOf(list)
        compare(child(list, "activityRow0").callText, "A3 to B3")
    }

    function test_swipe_and_delete_removes_only_that_row() {
        addActivity("A1", "--", "B1", 6, 10, 10, "--", now() - 30, "local")
        addActivity("A2", "--", "B2", 6, 10, 10, "--", now() - 20, "local")
        addActivity("A3", "--", "B3", 6, 10, 10, "--", now() - 10, "local")
        var list = child(page, "activityList")
        rowsOf(list)
        var row = child(list, "activityRow1")
        row.swipe.open(SwipeDelegate.Right)
        tryVerify(function() { return row.swipe.rightItem !== null })
        var button = row.swipe.rightItem
        button.clicked()
        compare(rowsOf(list), 2)
        compare(child(list, "activityRow0").callText, "A3 to B3")
        compare(child(list, "activityRow1").callText, "A1 to B1")
        compare(activity.getCount(), 2)
    }

    function test_row_contents_data() {
        return [
            { tag: "selective call", family: 4, message: "--", source: "local",
              meter: false, messageShown: false, sourceText: "local" },
            { tag: "ground 7", family: 7, message: "hello", source: "local",
              meter: false, messageShown: true, sourceText: "local" },
            { tag: "ground 8", family: 8, message: "", source: "local",
              meter: false, messageShown: false, sourceText: "local" },
            { tag: "ALE through a site", family: 6, message: "--", source: "wss://site.example:443",
              meter: true, messageShown: false, sourceText: "site.example" },
            { tag: "AQC", family: 5, message: "<b>hi</b>", source: "ws://10.1.2.3",
              meter: true, messageShown: true, sourceText: "ws://10.1.2.3" }
        ]
    }
    function test_row_contents(data) {
        addActivity("K1ABC", "--", "W1AW", data.family, 20, 20, data.message, now() - 5, data.source)
        var list = child(page, "activityList")
        compare(rowsOf(list), 1)
        var row = child(list, "activityRow0")
        compare(child(row, "meter").visible, data.meter)
        compare(child(row, "messageText").visible, data.messageShown)
        compare(row.sourceText, data.sourceText)
        compare(child(row, "messageText").textFormat, Text.PlainText)
        compare(child(row, "callText").textFormat, Text.PlainText)
        compare(child(row, "frequencyText").text, "7102 kHz")
    }

    function test_opening_an_activity_row_marks_it_seen() {
        var t = now() - 5
        activity.newEvent("A1", "--", "--", "B1", 6, 1, 1, 7102000, "CH1", "NET1", 0, 120, 0, "--",
                          t, false, "local")
        var list = child(page, "activityList")
        rowsOf(list)
        child(list, "activityRow0").clicked()
        var probe = Qt.createQmlObject("import com.tevok.chat 1.0; SqlAllActivityModel {}", test)
        var found = false
        for (var i = 0; i < probe.rowCount(); i++)
            if (probe.data(probe.index(i, 0), 256 + 15) === t)
                found = probe.data(probe.index(i, 0), 256 + 13) === 1
        probe.destroy()
        verify(found)
    }

    function test_opening_a_missed_call_shows_it_and_counts_it_seen() {
        var t = now() - 5
        addMyCall("1234", 0, t)
        addMyCall("5678", 0, t - 100)
        main.missedCallsCount = myCalls.getMissedCount()
        showTab(1)
        var list = child(page, "myCallsList")
        compare(rowsOf(list), 2)
        var row = child(list, "callRow0")
        verify(child(row, "callText").font.bold)
        row.clicked()
        var stack = child(main, "activityStack")
        tryVerify(function() { return stack.depth === 2 })
        var info = stack.currentItem
        compare(info.objectName, "callInfoPage")
        compare(child(info, "infoText1").text, "1234")
        compare(myCalls.getMissedCount(), 1)
        compare(main.missedCallsCount, 1)
        compare(child(page, "myCallsTab").text, "My Calls (1)")
        child(info, "backButton").clicked()
        tryVerify(function() { return stack.depth === 1 })
        rowsOf(list)
        verify(!child(child(list, "callRow0"), "callText").font.bold)
    }

    function test_deleting_the_only_call_leaves_edit_mode() {
        addMyCall("1234", 1, now() - 5)
        showTab(1)
        var calls = child(page, "myCalls")
        var list = child(page, "myCallsList")
        compare(rowsOf(list), 1)
        var row = child(list, "callRow0")
        row.swipe.open(SwipeDelegate.Right)
        tryVerify(function() { return calls.editMode })
        tryVerify(function() { return row.swipe.rightItem !== null })
        row.swipe.rightItem.clicked()
        verify(!calls.editMode)
        compare(rowsOf(list), 0)
    }

    function test_adding_a_new_station_as_contact_removes_it() {
        stations.newEvent("K9NEW", 6, 20, 20, 7102000, "CH1", "NET1", 0, 120, 1, "--", now() - 5)
        stations.newEvent("K9OLD", 6, 20, 20, 7102000, "CH1", "NET1", 0, 120, 1, "--", now() - 50)
        showTab(2)
        var list = child(page, "newStationsList")
        compare(rowsOf(list), 2)
        child(list, "stationRow0").clicked()
        var form = child(page, "contactForm")
        tryVerify(function() { return form.opened })
        compare(child(form.contentItem, "contactField_addresses").text, "K9NEW")
        compare(child(form.contentItem, "contactField_networks").text, "NET1")
        var name = child(form.contentItem, "contactField_name")
        name.text = "New Station"
        name.textEdited()
        form.accept()
        compare(rowsOf(list), 1)
        compare(child(list, "stationRow0").callText, "K9OLD")
        compare(findChild(main, "contactModel").findContactByName("New Station")[0], "K9NEW")
    }

    function test_clear_list_empties_activity_and_calls() {
        addActivity("A1", "--", "B1", 6, 10, 10, "--", now() - 30, "local")
        addMyCall("1234", 0, now() - 5)
        main.missedCallsCount = myCalls.getMissedCount()
        compare(main.missedCallsCount, 1)
        var dialog = child(page, "clearDialog")
        dialog.open()
        dialog.accept()
        compare(activity.getCount(), 0)
        compare(myCalls.getCount(), 0)
        compare(main.missedCallsCount, 0)
        compare(myCalls.getMissedCount(), 0)
    }

    function test_export_dialog_names_its_files() {
        var dialog = child(main, "logFileDialog")
        compare(dialog.title, "Save To Log File")
        compare(dialog.nameFilters, ["Activity log files (*.txt)", "All files (*)"])
        compare(dialog.defaultSuffix, "txt")
        verify(!dialog.selectExisting)
    }

    function test_export_signs_lines_with_the_operator_initials() {
        addActivity("K1ABC", "--", "W1AW", 6, 10, 10, "--", 1709649120, "local")
        addActivity("--", "1234", "5678", 4, 31, 31, "--", 1709649180, "local")
        main.operatorName = "Ann Bo Cole"
        var path = testStoragePath + "/activity.txt"
        child(main, "logFileSaver").fileChosen("file://" + path)
        var xhr = new XMLHttpRequest()
        xhr.open("GET", "file://" + path, false)
        xhr.send()
        var lines = xhr.responseText.split("\n")
        compare(lines.length, 3)
        compare(lines[2], "")
        lines.pop()
        lines.sort()
        // The month's name is the system locale's.
        for (var i = 0; i < lines.length; i++)
            lines[i] = lines[i].replace(/\(05[^ ]+24 /, "(05Mar24 ")
        compare(lines, ["07102.0    5678 FROM 1234 :    NET1    CCIR-493-4 (05Mar24 1433) (ABC)\r",
                        "07102.0    W1AW FROM K1ABC :    NET1    MIL-STD-188-141B ALE (05Mar24 1432) (ABC)\r"])
    }

    function test_export_without_a_name_has_empty_initials() {
        addActivity("K1ABC", "--", "W1AW", 6, 10, 10, "--", 1709649120, "local")
        main.operatorName = "--"
        var path = testStoragePath + "/unsigned.txt"
        child(main, "logFileSaver").fileChosen("file://" + path)
        var xhr = new XMLHttpRequest()
        xhr.open("GET", "file://" + path, false)
        xhr.send()
        verify(/\(\)\r\n$/.test(xhr.responseText), xhr.responseText)
    }

    // An export that cannot be written is told on the window's status line.
    function test_failed_export_reaches_the_status_line() {
        addActivity("K1ABC", "--", "W1AW", 6, 10, 10, "--", 1709649120, "local")
        var status = child(main, "statusLine")
        status.clear()
        child(main, "logFileSaver").fileChosen("file://" + testStoragePath + "/no/such/folder/a.txt")
        verify(status.visible)
        verify(status.text.indexOf("The activity log was not exported to " + testStoragePath
                                   + "/no/such/folder/a.txt: ") === 0, status.text)
        verify(status.text.length > ("The activity log was not exported to " + testStoragePath
                                     + "/no/such/folder/a.txt: .").length, status.text)
    }
}
