import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The operator's log form and the engine log view in a fresh main window.
TestCase {
    id: test
    name: "OperatorLog"
    when: windowShown

    property var main: null
    property var composer: null

    function init() {
        bridgeSpy.clear()
        bridgeSpy.answer("fullScreen", false)
        bridgeSpy.answer("saveForm001", 0)
        main = create()
    }
    function cleanup() {
        if (main)
            main.destroy()
        main = null
    }
    function create() {
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var object = component.createObject(test)
        composer = findChild(object, "logComposer")
        verify(composer !== null)
        return object
    }
    function field(name) {
        var f = findChild(composer, name)
        verify(f !== null, "no " + name)
        return f
    }
    function fill() {
        field("eventName").text = "Net"
        field("toCall").text = "K1ABC"
    }

    function test_open_fills_the_clock_frequency_and_mode_once() {
        main.dateOnlyString = "5 Mar 2024"
        main.timeString = "14:32:00"
        main.currentFreq = 7102000
        main.mode = "USB"
        composer.open()
        compare(field("date").text, "5 Mar 2024")
        compare(field("time").text, "14:32:00")
        compare(field("frequency").text, "7102000")
        compare(field("mode").text, "USB")
        main.timeString = "14:33:00"
        main.mode = "LSB"
        composer.open()
        compare(field("time").text, "14:32:00")
        compare(field("mode").text, "USB")
    }

    function test_notes_refuse_semicolons_and_length() {
        var notes = field("notes")
        // Typing: each character goes in at the cursor.
        function type(c) { notes.insert(notes.cursorPosition, c) }
        type("a")
        type(";")
        type("b")
        compare(notes.text, "ab")
        compare(notes.cursorPosition, 2)
        var longText = ""
        for (var i = 0; i < 1000; i++)
            longText += "x"
        notes.text = longText
        notes.cursorPosition = notes.length
        type("y")
        compare(notes.text, longText)
        compare(notes.textFormat, TextEdit.PlainText)
    }

    function test_save_without_a_file_asks_for_one_first() {
        compare(composer.selectedFileName, "None")
        compare(findChild(composer, "fileNameLabel").text, "None")
        fill()
        findChild(composer, "saveButton").clicked()
        compare(bridgeSpy.count("saveForm001"), 0)
        findChild(composer, "logFileNameSelector").close()
        composer.fileChosen("file:///tmp/ulmar%20log.csv")
        var calls = bridgeSpy.callsOf("saveForm001")
        compare(calls.length, 1)
        compare(calls[0][0], "file:///tmp/ulmar%20log.csv")
        compare(calls[0][1], "Net")
        compare(calls[0][4], "K1ABC")
        compare(calls[0].length, 13)
        compare(field("eventName").text, "")
        compare(findChild(composer, "fileNameLabel").text, "/tmp/ulmar log.csv")

        // The chosen file is remembered by the store.
        main.destroy()
        main = create()
        compare(composer.selectedFileName, "file:///tmp/ulmar%20log.csv")
        compare(findChild(composer, "fileNameLabel").text, "/tmp/ulmar log.csv")
    }

    // A refused save keeps the entry and says why, in the form and on the
    // window's status line; the next save that writes clears both.
    function test_a_failed_save_keeps_the_entry_and_says_why() {
        composer.selectedFileName = "file:///tmp/x.csv"
        bridgeSpy.answer("saveForm001", -1)
        var window = findChild(main, "logComposerStackWindow")
        var status = findChild(main, "statusLine")
        var note = findChild(composer, "saveFailure")
        window.show()
        fill()
        verify(!note.visible)
        findChild(composer, "saveButton").clicked()
        compare(bridgeSpy.count("saveForm001"), 1)
        compare(field("eventName").text, "Net")
        verify(window.visible)
        var said = "The entry was not saved to /tmp/x.csv: the file could not be written. It stays in the form."
        compare(status.text, said)
        verify(note.visible)
        compare(note.text, said)
        // The bridge's reason, raised while the slot runs, is the one told.
        verify(bridgeSpy.raise("operatorLogError", ["Permission denied"]))
        said = "The entry was not saved to /tmp/x.csv: Permission denied. It stays in the form."
        compare(status.text, said)
        compare(note.text, said)
        bridgeSpy.answer("saveForm001", 0)
        findChild(composer, "saveButton").clicked()
        compare(field("eventName").text, "")
        verify(!window.visible)
        verify(!note.visible)
    }

    function test_close_keeps_and_cancel_clears() {
        var window = findChild(main, "logComposerStackWindow")
        window.show()
        fill()
        findChild(composer, "closeButton").clicked()
        verify(!window.visible)
        compare(field("eventName").text, "Net")
        window.show()
        findChild(composer, "cancelButton").clicked()
        compare(field("eventName").text, "")
        verify(!window.visible)
    }

    function test_log_view_keeps_the_newest_lines() {
        var view = findChild(main, "logView")
        var lines = findChild(view, "logLines")
        main.gLogBufferLength = 100
        for (var i = 0; i < 500; i++)
            verify(bridgeSpy.raise("appendLog", ["line " + i]))
        compare(lines.count, 101)
        compare(lines.get(0).line, "line 399")
        compare(lines.get(100).line, "line 499")
        main.gLogBufferLength = 10
        verify(bridgeSpy.raise("appendLog", ["<i>x</i>"]))
        compare(lines.count, 101)
        compare(lines.get(100).line, "<i>x</i>")
        var list = findChild(view, "logList")
        list.forceLayout()
        list.positionViewAtEnd()
        var last = list.itemAtIndex(100)
        verify(last !== null)
        compare(last.textFormat, Text.PlainText)
        compare(last.text, "<i>x</i>")
    }
}
