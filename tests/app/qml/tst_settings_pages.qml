import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2
import "settings_controls.js" as Controls

// The settings list, the other-settings page and the frequency reference,
// pushed onto the window's settings stack as the program does.
TestCase {
    id: test
    name: "SettingsPages"
    when: windowShown

    property var main: null
    property var app: null
    property var stack: null

    function init() {
        bridgeSpy.answer("fullScreen", false)
        bridgeSpy.answer("reporting_feature", true)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        app = findChild(main, "appWindow")
        stack = findChild(app, "settingsStack")
        tryVerify(function() { return bridgeSpy.count("openCtrlConnection") > 0 }, 5000)
        app.selectSettingsPage()
        bridgeSpy.clear()
        bridgeSpy.clearMessages()
    }
    function cleanup() {
        main.destroy()
        main = null
        app = null
        stack = null
    }
    function child(parent, name) {
        var found = findChild(parent, name)
        verify(found !== null, "no " + name)
        return found
    }
    function pushPage(url) {
        var page = stack.push(url, {}, StackView.Immediate)
        verify(page !== null)
        return page
    }
    function popPage() {
        stack.pop(StackView.Immediate)
        // The page is destroyed once the stack lets it go.
        wait(0)
    }
    function storeValue(key) { return main.configRead(key) }
    // The store outlives each case: a key a case relies on being unset.
    function forget(key) {
        main.configDb().transaction(function(tx) {
            tx.executeSql("DELETE FROM SorvaneMessengerConfig WHERE config_name = ?", [key])
        })
    }

    // ---- settings list ----

    function test_settings_list_pushes_the_rows_page_after_200_ms() {
        var page = stack.currentItem
        compare(page.objectName, "settingsPage")
        compare(page.entries.map(function(e) { return e.label }),
                ["Station", "Code Plugs", "Audio and Radio", "Channels", "Networks", "ALE", "ALE Nets",
                 "ALE Self Addresses", "MIL-STD-188-110", "CCIR-493-4", "Other", "Remote Sites",
                 "Emergency"])
        verify(!child(page, "backButton").visible)
        var timer = child(page, "pushTimer")
        compare(timer.interval, 200)
        for (var i = 0; i < page.entries.length; i++) {
            page.choose(i)
            compare(stack.depth, 1)
            verify(timer.running)
            timer.triggered()
            timer.stop()
            compare(stack.depth, 2, page.entries[i].label)
            verify(stack.currentItem !== null && stack.currentItem !== page, page.entries[i].label)
            if (page.entries[i].label === "Remote Sites")
                compare(stack.currentItem.name, "sites")
            popPage()
            compare(stack.depth, 1)
        }
        // Full screen shows the launcher; the page, shown again, has its
        // back button.
        main.use_fullscreen = true
        app.selectSettingsPage()
        verify(child(page, "backButton").visible)
        main.use_fullscreen = false
    }

    function test_backspace_pops_a_page() {
        var page = pushPage("qrc:/qml/ChannelSettingsPage.qml")
        compare(child(page, "headerTitle").text, "Channels")
        page.forceActiveFocus()
        keyClick(Qt.Key_Backspace)
        tryCompare(stack, "depth", 1)
    }

    function test_channels_page_opens_the_bands() {
        var page = pushPage("qrc:/qml/ChannelSettingsPage.qml")
        var button = child(page, "bandsButton")
        compare(button.text, "Bands")
        // The stack's own button, not the keypad's.
        verify(button.hasOwnProperty("flat"))
        button.clicked()
        tryCompare(stack, "depth", 3)
        tryCompare(stack.currentItem, "objectName", "bandSettingsPage")
        popPage()
        popPage()
    }

    // ---- other settings ----

    function test_other_settings_loading() {
        // The window loads its configuration first.
        forget("logBufferLines")
        verify(bridgeSpy.raise("ctrlConnected", []))
        main.channelNames = ["CH1", "CH2"]
        main.configStore("quickRadioChannelButton1Chan", "CH2")
        main.configStore("quickRadioChannelButton2Chan", "GONE")
        main.configStore("messageHistory", 500)
        bridgeSpy.clear()
        var page = pushPage("qrc:/qml/OtherSettingsPage.qml")
        compare(bridgeSpy.callsOf("getSetting").map(function(a) { return a[0] }),
                ["LbtTimeout", "EnableLbt", "reporting", "TxTunePreamble", "TuneToneAmplitude",
                 "TxTuneGap", "SilencePreamble", "CallListenTime", "myHfLinkCall",
                 "sharesReportingKey", "sharesReportingUrl", "AutoScanTimeout",
                 "sortChansByNetwork", "enableDebug", "enableExtraDebug", "hfLinkReportHost"])
        var first = child(page, "quickButton1")
        compare(first.channelCombo.model, ["None", "CH1", "CH2"])
        compare(first.channelCombo.currentText, "CH2")
        compare(child(page, "quickButton2").channelCombo.currentIndex, -1)
        compare(child(page, "messageHistorySpin").value, 500)
        compare(Number(storeValue("messageHistory")), 500)
        // The window's defaults came first: its 4000 lines show as they are,
        // beyond the box's own range, and stay stored and in force.
        compare(child(page, "logBufferSpin").value, 4000)
        compare(main.gLogBufferLength, 4000)
        verify(child(page, "reportingGroup").visible)
        popPage()
        compare(Number(storeValue("logBufferLines")), 4000)
        compare(Number(storeValue("messageHistory")), 500)
        compare(main.gLogBufferLength, 4000)
    }

    // Stored values outside a box's range are neither clamped nor written
    // back by opening and leaving the page.
    function test_other_settings_keeps_stored_preferences_it_cannot_step_to() {
        verify(bridgeSpy.raise("ctrlConnected", []))
        main.configStore("callHistoryCount", 2000)
        main.configStore("messageHistory", 0)
        main.configStore("logBufferLines", 50)
        var page = pushPage("qrc:/qml/OtherSettingsPage.qml")
        compare(child(page, "callHistorySpin").value, 2000)
        compare(child(page, "messageHistorySpin").value, 0)
        compare(child(page, "logBufferSpin").value, 50)
        compare(main.gLogBufferLength, 50)
        popPage()
        compare(Number(storeValue("callHistoryCount")), 2000)
        compare(Number(storeValue("messageHistory")), 0)
        compare(Number(storeValue("logBufferLines")), 50)
    }

    // A stored value only shows: loading the page stores and sends nothing.
    function test_other_settings_replies_data() {
        return [
            { tag: "auto scan", key: "AutoScanTimeout", value: "60", calls: [], spin: "autoScanSpin", spinValue: 60 },
            { tag: "auto scan 0", key: "AutoScanTimeout", value: "0", calls: [], spin: "autoScanSpin", spinValue: 0 },
            { tag: "lbt time", key: "LbtTimeout", value: "5", calls: [], spin: "lbtTimeSpin", spinValue: 5 },
            // Clamped to the range for the eye, not written back.
            { tag: "lbt time too long", key: "LbtTimeout", value: "500", calls: [], spin: "lbtTimeSpin", spinValue: 10 },
            { tag: "tune tone", key: "TxTunePreamble", value: "300", calls: [], spin: "tuneToneSpin", spinValue: 300 },
            { tag: "lbt enable", key: "EnableLbt", value: "1", calls: [], box: "lbtBox", checked: true },
            // The window applies the same reply too.
            { tag: "reporting", key: "reporting", value: "1",
              calls: [["set_reporting", true], ["set_reporting", true]],
              box: "reportingBox", checked: true },
            { tag: "hflink call", key: "myHfLinkCall", value: "NOCALL", calls: [], field: "hfLinkField", text: "" },
            { tag: "no hflink host", key: "hfLinkReportHost", value: "None", calls: [], field: "hfLinkHostField", text: "" },
            { tag: "hflink host", key: "hfLinkReportHost", value: "10.1.2.3:8080", calls: [], field: "hfLinkHostField",
              text: "10.1.2.3:8080" },
            { tag: "empty value", key: "LbtTimeout", value: "", calls: [], spin: "lbtTimeSpin", spinValue: 3 },
        ]
    }
    function test_other_settings_replies(data) {
        var page = pushPage("qrc:/qml/OtherSettingsPage.qml")
        bridgeSpy.clear()
        verify(bridgeSpy.raise("settingsDbGetSetting", [data.key, data.value]))
        compare(bridgeSpy.calls(), data.calls.map(function(c) { return { name: c[0], args: c.slice(1) } }))
        if (data.box)
            compare(child(page, data.box).checked, data.checked)
        if (data.field)
            compare(child(page, data.field).text, data.text)
        if (data.spin)
            compare(child(page, data.spin).value, data.spinValue)
        popPage()
        compare(bridgeSpy.calls(), data.calls.map(function(c) { return { name: c[0], args: c.slice(1) } }))
    }

    // The operator's change is stored and sent at once, once its stored
    // value is known; the same value again stores nothing.
    function test_other_settings_operator_changes_data() {
        return [
            { tag: "auto scan", spin: "autoScanSpin", key: "AutoScanTimeout", stored: "0", value: 60,
              calls: [["modSetting", "AutoScanTimeout", "60"], ["set_auto_scan_timeout", 60000]] },
            { tag: "call monitor", spin: "callMonitorSpin", key: "CallListenTime", stored: "0", value: 30,
              calls: [["modSetting", "CallListenTime", "30"], ["set_call_listen_timeout", 30000]] },
            { tag: "lbt time", spin: "lbtTimeSpin", key: "LbtTimeout", stored: "3", value: 5,
              calls: [["modSetting", "LbtTimeout", "5"], ["set_lbt_timeout", 5000]] },
            { tag: "tune amplitude", spin: "tuneAmplitudeSpin", key: "TuneToneAmplitude", stored: "32", value: 40,
              calls: [["modSetting", "TuneToneAmplitude", "40"]] },
            { tag: "audio delay", spin: "audioDelaySpin", key: "SilencePreamble", stored: "0", value: 100,
              calls: [["modSetting", "SilencePreamble", "100"], ["set_silence_preamble", 100]] },
            { tag: "same value", spin: "lbtTimeSpin", key: "LbtTimeout", stored: "5", value: 5, calls: [] },
            { tag: "lbt box", box: "lbtBox", key: "EnableLbt", stored: "0", value: true,
              calls: [["modSetting", "EnableLbt", "1"], ["set_lbt_enable", true]] },
            { tag: "debug box", box: "debugBox", key: "enableDebug", stored: "0", value: true,
              calls: [["modSetting", "enableDebug", "1"]] },
        ]
    }
    function test_other_settings_operator_changes(data) {
        var page = pushPage("qrc:/qml/OtherSettingsPage.qml")
        var control = child(page, data.spin ? data.spin : data.box)
        verify(!control.enabled, "editable before its value loaded")
        verify(bridgeSpy.raise("settingsDbGetSetting", [data.key, data.stored]))
        verify(control.enabled)
        bridgeSpy.clear()
        if (data.spin) {
            control.value = data.value
            control.spinBox.valueModified()
        } else {
            control.checked = data.value
            control.toggled()
        }
        compare(bridgeSpy.calls(), Controls.asCalls(data.calls.slice(0, 1)), "nothing goes live before the store kept it")
        Controls.answerStores(bridgeSpy, true)
        compare(bridgeSpy.calls(), Controls.asCalls(data.calls))
        popPage()
    }

    function test_leaving_other_settings_before_the_replies_stores_nothing() {
        // The window loads its configuration store first, as it does.
        verify(bridgeSpy.raise("ctrlConnected", []))
        var page = pushPage("qrc:/qml/OtherSettingsPage.qml")
        bridgeSpy.clear()
        popPage()
        compare(bridgeSpy.count("modSetting"), 0)
        compare(bridgeSpy.count("set_shares_report_url"), 0)
        compare(bridgeSpy.count("set_shares_report_key"), 0)
        // Loaded and left untouched: nothing either, the default "NotSet"
        // included.
        page = pushPage("qrc:/qml/OtherSettingsPage.qml")
        verify(bridgeSpy.raise("settingsDbGetSetting", ["sharesReportingUrl", "NotSet"]))
        verify(bridgeSpy.raise("settingsDbGetSetting", ["sharesReportingKey", "NotSet"]))
        bridgeSpy.clear()
        popPage()
        compare(bridgeSpy.count("modSetting"), 0)
    }

    function test_reporting_rules() {
        var page = pushPage("qrc:/qml/OtherSettingsPage.qml")
        verify(bridgeSpy.raise("settingsDbGetSetting", ["sharesReportingUrl", "NotSet"]))
        verify(bridgeSpy.raise("settingsDbGetSetting", ["sharesReportingKey", "abc"]))
        verify(bridgeSpy.raise("settingsDbGetSetting", ["myHfLinkCall", "K1ABC"]))
        var url = child(page, "urlField")
        compare(url.text, "NotSet")
        compare(child(page, "keyField").echoMode, TextInput.Password)
        page.applySharesUrl("https://x.example", false)
        var dialog = child(page, "urlErrorDialog")
        verify(!dialog.visible)
        page.applyHfLinkCall("")
        page.applyHfLinkCall("w1aw")
        compare(bridgeSpy.callsOf("modSetting"), [["sharesReportingUrl", "https://x.example"],
                                                  ["myHfLinkCall", "NOCALL"], ["myHfLinkCall", "W1AW"]])
        compare(bridgeSpy.count("set_shares_report_url"), 0, "nothing goes live before the store kept it")
        Controls.answerStores(bridgeSpy, true)
        compare(bridgeSpy.callsOf("set_shares_report_url"), [["https://x.example"]])
        bridgeSpy.clear()
        page.applySharesUrl("NotSet", false)
        tryCompare(dialog, "opened", true)
        compare(dialog.title, "URL Setting Error")
        compare(child(page, "urlErrorText").text, "Reporting URLs must be valid\nhttp/https URLs")
        compare(bridgeSpy.callsOf("modSetting"), [["sharesReportingUrl", "None"]])
        Controls.answerStores(bridgeSpy, true)
        compare(bridgeSpy.callsOf("set_shares_report_url"), [["None"]])
        dialog.close()
        bridgeSpy.clear()
        // A key typed with a line break and not yet confirmed is applied as
        // the page goes, without the break.
        child(page, "keyField").text = "xyz\n"
        popPage()
        compare(bridgeSpy.callsOf("modSetting"), [["sharesReportingKey", "xyz"]])
        // The store answers after the page has gone; the key still goes.
        Controls.answerStores(bridgeSpy, true)
        compare(bridgeSpy.callsOf("set_shares_report_key"), [["xyz"]])
        compare(bridgeSpy.count("set_shares_report_url"), 0)
        for (var i = 0; i < bridgeSpy.messages().length; i++)
            verify(bridgeSpy.messages()[i].indexOf("xyz") < 0, "key on the console")
    }

    // The page takes a SHARES address only where the reports would post to
    // it; anything else stores "None" and says so.
    function test_shares_url_check_is_the_reports_own_data() {
        return [
            { tag: "https", text: "https://shares.example/api", stored: "https://shares.example/api" },
            { tag: "scheme in capitals", text: "HTTP://10.0.0.1:8080", stored: "HTTP://10.0.0.1:8080" },
            { tag: "off", text: "None", stored: "None" },
            { tag: "one slash", text: "http:/host", stored: "None", refused: true },
            { tag: "no host", text: "http://", stored: "None", refused: true },
            { tag: "blank in the host", text: "http://sha res", stored: "None", refused: true },
            { tag: "other scheme", text: "ftp://host", stored: "None", refused: true },
            { tag: "words", text: "httpd", stored: "None", refused: true },
        ]
    }
    function test_shares_url_check_is_the_reports_own(data) {
        var page = pushPage("qrc:/qml/OtherSettingsPage.qml")
        verify(bridgeSpy.raise("settingsDbGetSetting", ["sharesReportingUrl", "NotSet"]))
        bridgeSpy.clear()
        page.applySharesUrl(data.text, false)
        compare(bridgeSpy.callsOf("modSetting"), [["sharesReportingUrl", data.stored]])
        var dialog = child(page, "urlErrorDialog")
        if (data.refused)
            tryCompare(dialog, "opened", true)
        else
            verify(!dialog.visible)
        dialog.close()
        popPage()
    }

    // The HFLink host is the operator's to set, beside the call sign: a
    // host name or address with an optional port; an empty field sends no
    // reports. Anything that would change where the form goes is refused
    // on the page and nothing is stored.
    function test_hflink_host_data() {
        return [
            { tag: "address and port", stored: "None", text: "127.0.0.1:8080", calls: [["hfLinkReportHost", "127.0.0.1:8080"]] },
            { tag: "host name", stored: "None", text: " hflink.example.net ", calls: [["hfLinkReportHost", "hflink.example.net"]] },
            { tag: "IPv6", stored: "None", text: "[::1]:80", calls: [["hfLinkReportHost", "[::1]:80"]] },
            { tag: "emptied", stored: "hflink.example.net", text: "", calls: [["hfLinkReportHost", "None"]] },
            { tag: "unchanged", stored: "hflink.example.net", text: "hflink.example.net", calls: [] },
            { tag: "left empty", stored: "", text: "", calls: [] },
            { tag: "path", stored: "None", text: "evil.example/x?", calls: [], refused: true },
            { tag: "user", stored: "None", text: "me@hflink.example.net", calls: [], refused: true },
            { tag: "scheme", stored: "None", text: "http://hflink.example.net", calls: [], refused: true },
            { tag: "port out of range", stored: "None", text: "127.0.0.1:70000", calls: [], refused: true },
            { tag: "blank", stored: "None", text: "hf link", calls: [], refused: true },
        ]
    }
    function test_hflink_host(data) {
        var page = pushPage("qrc:/qml/OtherSettingsPage.qml")
        var field = child(page, "hfLinkHostField")
        verify(!field.enabled, "editable before its value loaded")
        page.applyHfLinkHost(data.text)
        compare(bridgeSpy.count("modSetting"), 0)
        verify(bridgeSpy.raise("settingsDbGetSetting", ["hfLinkReportHost", data.stored]))
        verify(field.enabled)
        bridgeSpy.clear()
        field.text = data.text
        field.editingFinished()
        compare(bridgeSpy.callsOf("modSetting"), data.calls)
        compare(child(page, "hfLinkHostError").visible, data.refused === true)
        popPage()
        compare(bridgeSpy.callsOf("modSetting"), data.calls)
    }

    function test_reporting_group_hidden_without_the_feature() {
        bridgeSpy.answer("reporting_feature", false)
        var page = pushPage("qrc:/qml/OtherSettingsPage.qml")
        verify(!child(page, "reportingGroup").visible)
        popPage()
        bridgeSpy.answer("reporting_feature", true)
    }

    function test_ui_preferences() {
        var page = pushPage("qrc:/qml/OtherSettingsPage.qml")
        var dark = child(page, "darkModeBox")
        dark.toggle()
        dark.toggled()
        compare(main.app_dark_mode, true)
        compare(bridgeSpy.callsOf("setUiModeDark"), [[true]])
        compare(Number(storeValue("useDarkMode")), 1)

        main.leftButtonBar = true
        var bar = child(page, "buttonBarCombo")
        bar.currentIndex = 1
        bar.activated(1)
        compare(main.leftButtonBar, false)
        compare(Number(storeValue("UILeftButtonBar")), 0)

        var row = child(page, "quickButton1")
        row.nameText = "net a"
        child(row, "nameField").editingFinished()
        compare(main.quickRadioChannelButton1Name, "NET A")
        compare(String(storeValue("quickRadioChannelButton1Name")), "NET A")
        compare(row.nameText, "net a")

        var lines = child(page, "logBufferSpin")
        var before = Number(storeValue("logBufferLines"))
        lines.value = 70
        compare(Number(storeValue("logBufferLines")), before, "stored only when the operator changes it")
        lines.spinBox.valueModified()
        compare(main.gLogBufferLength, 70)
        compare(Number(storeValue("logBufferLines")), 70)
        var calls = child(page, "callHistorySpin")
        calls.value = 300
        calls.spinBox.valueModified()
        compare(Number(storeValue("callHistoryCount")), 300)
        popPage()
    }

    // ---- frequency reference ----

    function test_info_page() {
        var page = pushPage("qrc:/qml/InfoPage.qml")
        compare(page.title, "SelCall Frequency Info")
        var blocks = [child(page, "infoBlock0").text, child(page, "infoBlock1").text,
                      child(page, "infoBlock2").text]
        verify(blocks[0].indexOf("1991.0 kHz USB North America") >= 0)
        verify(blocks[0].indexOf("<b>3845.0 kHz USB North America *</b>") >= 0)
        verify(blocks[1].indexOf("<b>5355.0 kHz USB International</b>") >= 0)
        verify(blocks[2].indexOf("5355.0 kHz USB International (no USA)") >= 0)
        verify(blocks[2].indexOf("(Dial or Window Frequency Upper Sideband)") >= 0)
        popPage()
    }
}
