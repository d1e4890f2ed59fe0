import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The ICS-213 composer and reader in a fresh main window.
TestCase {
    id: test
    name: "Ics213"
    when: windowShown

    property var main: null
    property var composer: null

    function init() {
        bridgeSpy.clear()
        bridgeSpy.answer("fullScreen", false)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        composer = findChild(main, "ics213Composer")
        verify(composer !== null)
        main.inCallWith = "K1ABC"
        main.selectedCallNetwork = "AQC1"
        main.currentChannel = "CH1"
        main.isAqcLinked = true
        tryVerify(function() { return bridgeSpy.count("openCtrlConnection") > 0 })
        bridgeSpy.clear()
    }
    function cleanup() {
        if (main)
            main.destroy()
        main = null
    }
    function input(page, name) {
        var found = findChild(page.form, name + "Input")
        verify(found !== null, "no " + name)
        return found
    }
    function type(field, text) { field.insert(field.cursorPosition, text) }

    function test_only_the_message_filled() {
        type(input(composer, "message"), "hello")
        var text = composer.form.formText()
        compare(text, "ICS213;;;;;;;hello;;;;;;;;")
        compare(text.split(";").length, 16)
    }

    function test_semicolons_are_refused_everywhere() {
        var names = ["incident", "toName", "fromName", "subject", "date", "time", "message",
                     "approvedName", "approvedSignature", "approvedTitle", "reply", "repliedName",
                     "repliedSignature", "repliedTitle", "dateTime"]
        for (var i = 0; i < names.length; i++) {
            var field = input(composer, names[i])
            type(field, "a")
            type(field, ";")
            type(field, "b")
            compare(field.text, "ab", names[i])
        }
        // In a text area the cursor stays where the ";" would have gone.
        var subject = input(composer, "subject")
        subject.cursorPosition = 1
        type(subject, ";")
        compare(subject.text, "ab")
        compare(subject.cursorPosition, 1)
    }

    function test_a_paste_beyond_the_limit_keeps_the_previous_text() {
        var message = input(composer, "message")
        type(message, "keep")
        var pasted = ""
        for (var i = 0; i < 1001; i++)
            pasted += "x"
        type(message, pasted)
        compare(message.text, "keep")
        var date = input(composer, "date")
        type(date, "12345678901234567890")
        compare(date.text, "123456789012345")
    }

    function test_send_abort_and_the_end_of_a_transfer() {
        type(input(composer, "message"), "CAFÉ")
        var button = findChild(composer, "formSendButton")
        var flash = findChild(main, "selcallFlashTimer")
        main.selcall_indicator_flash_done()
        verify(!flash.running)
        verify(button.enabled)
        button.clicked()
        var calls = bridgeSpy.callsOf("send_aqc_call")
        compare(calls.length, 1)
        compare(calls[0].slice(0, 8), ["K1ABC", "ICS213;;;;;;;CAF;;;;;;;;", "AQC1", ["CH1"], false, false,
                                       false, true])
        compare(button.text, "Abort")
        verify(flash.running)
        var progress = findChild(main, "txTransferDialog")
        verify(progress.visible)
        compare(progress.text, "Sending blocks...")
        // The engine's own progress then takes the dialog over.
        verify(bridgeSpy.raise("dtmTransferStatus", ["Sending block 2 of 3", false]))
        compare(progress.text, "Sending block 2 of 3")
        main.isAqcLinked = false
        verify(button.enabled)
        button.clicked()
        compare(bridgeSpy.count("tx_abort"), 1)
        compare(button.text, "Send")
        verify(!button.enabled)
        main.isAqcLinked = true
        for (var signal of ["dtmMessageSent", "messageAbort", "dtmMessageAbort"]) {
            button.clicked()
            compare(button.text, "Abort")
            verify(bridgeSpy.raise(signal, []))
            compare(button.text, "Send", signal)
        }
        main.isAqcLinked = false
        verify(!button.enabled)
    }

    function test_a_received_form_fills_the_reader() {
        main.showReceivedForm("ICS213;a;b")
        var stack = findChild(main, "formsStack")
        tryVerify(function() { return stack.depth === 2 })
        var reader = stack.currentItem
        compare(reader.objectName, "ics213Reader")
        compare(input(reader, "incident").text, "a")
        compare(input(reader, "toName").text, "b")
        compare(input(reader, "message").text, "")
        var button = findChild(reader, "formSendButton")
        compare(button.text, "Reply")
        main.isAqcLinked = false
        verify(!button.enabled)
        main.isAqcLinked = true
        type(input(reader, "reply"), "ok")
        button.clicked()
        compare(bridgeSpy.callsOf("send_aqc_call")[0][1], "ICS213;a;b;;;;;;;;;ok;;;;")
        compare(button.text, "Abort")
        compare(findChild(main, "txTransferDialog").text, "Starting transmission...")
        verify(bridgeSpy.raise("messageAbort", []))
        compare(button.text, "Reply")

        main.showReceivedForm("ICS213;<b>x</b>")
        tryVerify(function() { return stack.depth === 3 })
        var shown = input(stack.currentItem, "incident")
        compare(shown.text, "<b>x</b>")
        var back = findChild(stack.currentItem, "formsBackButton")
        back.clicked()
        tryVerify(function() { return stack.depth === 2 })
        compare(input(stack.currentItem, "incident").text, "a")
    }

    function test_a_received_message_text_shows_as_written() {
        main.showReceivedForm("ICS213;;;;;;;<i>line</i>\n<a href=\"x\">two</a>")
        var stack = findChild(main, "formsStack")
        tryVerify(function() { return stack.depth === 2 })
        var message = input(stack.currentItem, "message")
        compare(message.textFormat, TextEdit.PlainText)
        compare(message.text, "<i>line</i>\n<a href=\"x\">two</a>")
        compare(message.length, message.text.length)
    }

    readonly property var fieldNames: ["incident", "toName", "fromName", "subject", "date", "time",
                                       "message", "approvedName", "approvedSignature", "approvedTitle",
                                       "reply", "repliedName", "repliedSignature", "repliedTitle",
                                       "dateTime"]
    readonly property var areaLimits: ({ "toName": 100, "fromName": 100, "subject": 100,
                                         "message": 1000, "reply": 1000 })

    function repeat(text, count) {
        var out = ""
        for (var i = 0; i < count; i++)
            out += text
        return out
    }

    // Received line breaks of every kind, also where they take a field past
    // its limit (the text area once rewrote its own text on each change
    // until the stack ran out): each field holds the text cut to its limit,
    // one new line per break in a text area, one space in a one-line field.
    function test_received_line_breaks_are_cut_to_each_field_limit_data() {
        var a100 = repeat("a", 100)
        return [
            { tag: "100 a and a CR", sent: a100 + "\r", area: a100 + "\n", line: a100 + " " },
            { tag: "101 a and a CR", sent: a100 + "a\r", area: a100 + "a\n", line: a100 + "a " },
            { tag: "101 CRs", sent: repeat("\r", 101), area: repeat("\n", 101), line: repeat(" ", 101) },
            { tag: "CRLF pairs", sent: repeat("ab\r\n", 60), area: repeat("ab\n", 60), line: repeat("ab ", 60) },
            { tag: "U+2028", sent: repeat("a\u2028", 120), area: repeat("a\n", 120), line: repeat("a ", 120) },
            { tag: "U+2029", sent: repeat("b\u2029", 120), area: repeat("b\n", 120), line: repeat("b ", 120) },
            { tag: "U+0085 and LF CR", sent: repeat("c\u0085\n\r", 40), area: repeat("c\n\n\n", 40),
              line: repeat("c   ", 40) },
            { tag: "1000 CRs", sent: repeat("\r", 1000), area: repeat("\n", 1000), line: repeat(" ", 1000) },
            { tag: "1001 CRs", sent: repeat("\r", 1001), area: repeat("\n", 1001), line: repeat(" ", 1001) },
        ]
    }
    function test_received_line_breaks_are_cut_to_each_field_limit(data) {
        var tokens = ["ICS213"]
        for (var i = 0; i < fieldNames.length; i++)
            tokens.push(data.sent)
        main.showReceivedForm(tokens.join(";"))
        var stack = findChild(main, "formsStack")
        tryVerify(function() { return stack.depth === 2 })
        var reader = stack.currentItem
        for (i = 0; i < fieldNames.length; i++) {
            var field = input(reader, fieldNames[i])
            var limit = areaLimits[fieldNames[i]]
            if (limit === undefined)
                compare(field.text, data.line.slice(0, field.maximumLength), fieldNames[i])
            else
                compare(field.text, data.area.slice(0, limit), fieldNames[i])
        }
        // The reader still works: a typed reply goes out with the form.
        var replyField = input(reader, "reply")
        replyField.text = ""
        type(replyField, "ok")
        compare(replyField.text, "ok")
        var sent = reader.form.formText().split(";")
        compare(sent.length, 16)
        compare(sent[11], "ok")
        compare(sent[7], data.area.slice(0, 1000))
    }

    // Text typed or pasted into the composer goes out by the same rule, and
    // a ";" anywhere in a pasted text is refused.
    function test_line_breaks_are_written_by_one_rule() {
        type(input(composer, "incident"), "x\r\ny\u0085z\u2028w")
        type(input(composer, "message"), "x\r\ny\u0085z\u2028w\u2029v")
        var subject = input(composer, "subject")
        type(subject, "keep")
        type(subject, "a;b")
        compare(subject.text, "keep")
        compare(composer.form.formText(), "ICS213;x y z w;;;keep;;;x\ny\nz\nw\nv;;;;;;;;")
    }

    function liveReaders(stack) {
        var n = 0
        for (var i = 0; i < stack.children.length; i++)
            n += stack.children[i].objectName === "ics213Reader" ? 1 : 0
        return n
    }

    // A station sending form after form: the pages above the composer stay
    // at the number kept, the oldest form going first; the forms kept keep
    // what the operator typed and their sending state, and the pages
    // dropped are destroyed.
    function test_received_forms_do_not_pile_up() {
        var stack = findChild(main, "formsStack")
        var kept = main.receivedFormsKept
        type(input(composer, "message"), "draft")
        for (var n = 1; n <= kept; n++)
            main.showReceivedForm("ICS213;form " + n)
        compare(stack.depth, kept + 1)
        compare(liveReaders(stack), kept)
        var last = stack.currentItem
        type(input(last, "reply"), "typed")
        findChild(last, "formSendButton").clicked()
        compare(last.sendCaption, "Abort")

        main.showReceivedForm("ICS213;form " + (kept + 1))
        compare(stack.depth, kept + 1)
        compare(input(stack.currentItem, "incident").text, "form " + (kept + 1))
        compare(input(stack.get(1, StackView.ForceLoad), "incident").text, "form 2")
        findChild(stack.currentItem, "formsBackButton").clicked()
        tryVerify(function() { return stack.depth === kept })
        compare(input(stack.currentItem, "incident").text, "form " + kept)
        compare(input(stack.currentItem, "reply").text, "typed")
        compare(stack.currentItem.sendCaption, "Abort")
        verify(bridgeSpy.raise("dtmMessageSent", []))
        compare(stack.currentItem.sendCaption, "Reply")

        // A closed page leaves no place behind: the next form takes it.
        main.showReceivedForm("ICS213;after back")
        compare(stack.depth, kept + 1)
        compare(input(stack.currentItem, "incident").text, "after back")
        findChild(stack.currentItem, "formsBackButton").clicked()
        tryVerify(function() { return stack.depth === kept })
        compare(input(stack.currentItem, "reply").text, "typed")

        for (n = 0; n < 600; n++)
            main.showReceivedForm("ICS213;flood " + n)
        compare(stack.depth, kept + 1)
        compare(input(stack.currentItem, "incident").text, "flood 599")
        compare(input(stack.get(1, StackView.ForceLoad), "incident").text, "flood " + (600 - kept))
        tryVerify(function() { return liveReaders(stack) <= kept })
        compare(stack.get(0), composer)
        compare(input(composer, "message").text, "draft")
    }

    function test_the_composer_opens_from_the_main_window() {
        var window = findChild(main, "formsWindow")
        verify(!window.visible)
        var event = { key: Qt.Key_F, modifiers: Qt.ControlModifier, accepted: false }
        findChild(main, "appWindow").handleKeys(event)
        verify(event.accepted)
        tryVerify(function() { return window.visible })
        compare(findChild(main, "formsStack").currentItem, composer)
    }
}
