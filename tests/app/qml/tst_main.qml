import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Controls 2.12
import QtQuick.LocalStorage 2.0
import QtTest 1.2

// The main window: shared functions, the configuration store, the windows
// and pop-ups, the timers and procedures. A fresh main.qml per test.
TestCase {
    id: test
    name: "MainWindow"
    when: windowShown

    property var main: null

    function init() {
        bridgeSpy.clear()
        bridgeSpy.answer("fullScreen", false)
        main = createMain()
    }
    function cleanup() {
        if (main)
            main.destroy()
        main = null
    }
    function createMain() {
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var object = component.createObject(test)
        verify(object !== null)
        // Let the application window open its engine link.
        wait(50)
        bridgeSpy.clear()
        return object
    }
    function child(name) {
        var found = findChild(main, name)
        verify(found !== null, "no " + name)
        return found
    }

    // ---- shared functions ----

    function test_padding() {
        compare(main.pad4("7"), "0007")
        compare(main.pad4("12345"), "12345")
        compare(main.pad4(""), "0000")
        compare(main.pad6(""), "000000")
        compare(main.pad6("42"), "000042")
    }

    function test_group_addresses_data() {
        return [
            { tag: "1000", address: "1000", group: true },
            { tag: "1200", address: "1200", group: true },
            { tag: "1230", address: "1230", group: true },
            { tag: "ANYCALLK", address: "ANYCALLK", group: true },
            { tag: "ALLCALL", address: "ALLCALL", group: true },
            { tag: "ale net", address: "NETA", group: true },
            { tag: "own", address: "1234", group: false },
            { tag: "other", address: "5678", group: false },
        ]
    }
    function test_group_addresses(data) {
        main.myAddr = "1234"
        main.aleNetAddresses = ["NETA"]
        compare(main.isGroupFun(data.address), data.group)
    }

    function test_quality_texts() {
        compare(main.lqaFormat(31, 31), "NO LQA")
        compare(main.lqaFormat(0, 0), "NO LQA")
        compare(main.lqaFormat(30, 25), "LQA 100%")
        compare(main.lqaFormat(31, 25), "LQA 50%")
        compare(main.sinadFormat(31), "SINAD NA")
        compare(main.sinadFormat(12), "SINAD 12 dB")
    }

    function test_meter_icons_data() {
        return [
            { tag: "60/50", ber: 60, sinad: 50, level: 5 },
            { tag: "30/10", ber: 30, sinad: 10, level: 4 },
            { tag: "0/25", ber: 0, sinad: 25, level: 3 },
            { tag: "6/10", ber: 6, sinad: 10, level: 2 },
            { tag: "3/0", ber: 3, sinad: 0, level: 1 },
            { tag: "0/0", ber: 0, sinad: 0, level: 0 },
            { tag: "31/50", ber: 31, sinad: 50, level: 0 },
            { tag: "60/31", ber: 60, sinad: 31, level: 0 },
        ]
    }
    function test_meter_icons(data) {
        compare(main.select_meter_light(data.ber, data.sinad), "qrc:/smeter" + data.level + "_light.svg")
        var dark = main.select_meter_dark(data.ber, data.sinad)
        compare(dark, data.level === 0 ? "qrc:/smeter0_dark.svg" : "qrc:/smeter" + data.level + "_dark.svg")
        main.app_dark_green = true
        compare(main.select_meter_dark(data.ber, data.sinad),
                data.level === 0 ? "qrc:/smeter0_dark.svg" : "qrc:/green/smeter" + data.level + "_dark.svg")
    }

    function test_own_address_on_the_current_network() {
        main.myCall = "W1AW"
        main.networkNames = ["HFN", "ALE1", "AQC"]
        main.networkTypes = [4, 6, 5]
        main.aleSelfAddrs = ["SEC", "PRI", "AQ1"]
        main.aleSelfNetworks = ["ALE1", "ALE1", "AQC"]
        main.aleSelfPrimaries = [false, true, false]

        main.currentNetwork = "HFN"
        compare(main.primaryOnCurrentNetwork(), "W1AW")
        main.currentNetwork = "ALE1"
        compare(main.primaryOnCurrentNetwork(), "PRI")
        main.currentNetwork = "AQC"
        compare(main.primaryOnCurrentNetwork(), undefined)

        verify(main.canCallOnThisNetwork("HFN"))
        verify(main.canCallOnThisNetwork("ALE1"))
        verify(!main.canCallOnThisNetwork("AQC"))
    }

    function test_squelch_toggle() {
        compare(main.sql, "O")
        main.sql = "S"
        main.toggleSql()
        compare(main.sql, "O")
        compare(bridgeSpy.callsOf("changeSql"), [["O"]])
        main.toggleSql()
        compare(main.sql, "S")
    }

    function test_mode_and_agc_steps() {
        main.toggleMode()
        compare(main.mode, "")
        compare(bridgeSpy.count("changeMode"), 0)
        main.radioCapModes = ["USB", "LSB"]
        main.toggleMode()
        compare(main.mode, "LSB")
        main.toggleMode()
        compare(main.mode, "USB")
        main.radioCapAgcLevels = ["FAST", "SLOW"]
        main.toggleAgc()
        compare(bridgeSpy.callsOf("changeAgc"), [["SLOW"]])
        compare(bridgeSpy.callsOf("modSetting"), [["radioAGC", "SLOW"]])
    }

    // ---- configuration store ----

    function test_store_name_follows_the_second_argument() {
        compare(main.configDatabaseNameFor(["ulmar"]), "SorvaneMessengerDB")
        compare(main.configDatabaseNameFor(["ulmar", "-p", "test"]), "testSorvaneMessengerDB")
        compare(main.configDatabaseNameFor(["ulmar", "-fullscreen", "-p", "x"]), "-pSorvaneMessengerDB")
        compare(main.configDatabaseNameFor(["ulmar", "-fullscreen"]), "SorvaneMessengerDB")
    }

    function test_store_defaults_changes_and_quotes() {
        main.configDefault("storeKey", "first")
        main.configDefault("storeKey", "second")
        compare(main.configRead("storeKey"), "first")
        main.configStore("storeKey", "third")
        compare(main.configRead("storeKey"), "third")
        main.configStore("it's", "quoted")
        compare(main.configRead("it's"), "quoted")
        compare(main.configRead("absent"), undefined)
    }

    function test_store_is_opened_with_its_description() {
        main.configDefault("descriptionProbe", 1)
        var name = main.getConfigDatabaseName()
        var request = new XMLHttpRequest()
        request.open("GET", "file://" + testStoragePath + "/offline/Databases/" + Qt.md5(name) + ".ini", false)
        request.send(null)
        var ini = request.responseText
        verify(ini.indexOf("Name=" + name) >= 0, ini)
        verify(ini.indexOf("Version=1.0") >= 0, ini)
        verify(ini.indexOf("Description=Config Database for Sorvane Messenger") >= 0, ini)
        verify(ini.indexOf("EstimatedSize=1000000") >= 0, ini)

        var db = LocalStorage.openDatabaseSync(name, "1.0", "", 1000000)
        db.readTransaction(function(tx) {
            var rs = tx.executeSql("SELECT sql FROM sqlite_master WHERE name = 'SorvaneMessengerConfig'")
            compare(rs.rows.length, 1)
            compare(rs.rows.item(0).sql,
                    "CREATE TABLE SorvaneMessengerConfig(config_name TEXT UNIQUE, config_value INTEGER)")
        })
    }

    // ---- windows and pop-ups ----

    function test_windows_data() {
        return [
            { tag: "operator log", name: "logComposerStackWindow", title: "ULMAR Operator Log", w: 640, h: 480 },
            { tag: "audio", name: "audioControlsWindow", title: "ULMAR Operator Audio Controls", w: 500, h: 278 },
            { tag: "waterfall", name: "spectrumWindow", title: "ULMAR Waterfall", w: 640, h: 480 },
            { tag: "log", name: "logWindow", title: "ULMAR Log", w: 640, h: 480 },
            { tag: "messaging", name: "messageWindow", title: "ULMAR Messaging", w: 640, h: 480 },
            { tag: "call", name: "callWindow", title: "ULMAR Call", w: 480, h: 480 },
            { tag: "hangup", name: "hangupPopup", title: "Hangup Call", w: 350, h: 200 },
            { tag: "exit", name: "exitPopup", title: "Exit ULMAR?", w: 350, h: 200 },
            { tag: "event", name: "userEventPopup", title: "Attention", w: 350, h: 200 },
        ]
    }
    function test_windows(data) {
        var window = child(data.name)
        compare(window.title, data.title)
        compare(window.width, data.w)
        compare(window.height, data.h)
    }

    function test_inbound_call_window_title() {
        var window = child("callWindow")
        main.showInboundCallView = true
        window.show()
        compare(window.title, "ULMAR Inbound Call")
        window.close()
        compare(main.showInboundCallView, false)
    }

    function test_window_off_screen_comes_back() {
        var window = child("logWindow")
        window.x = Screen.desktopAvailableWidth - 150
        window.y = 10
        bridgeSpy.clearMessages()
        window.show()
        compare(window.x, 100)
        compare(window.y, 100)
        verify(bridgeSpy.logged("PULLING WINDOW TO XY=100"))
        window.close()

        var onScreen = child("spectrumWindow")
        onScreen.x = 20
        onScreen.y = 30
        onScreen.show()
        compare(onScreen.x, 20)
        onScreen.close()
    }

    function test_popup_texts() {
        compare(child("hangupPopup").text, "Hangup?")
        compare(child("exitPopup").text, "Click Ok to exit or Cancel to keep running in the system tray.")
        compare(child("userEventPopup").text, "Event ocurred!")
        compare(child("userEventPopup").dialog.contentItem.children[1].textFormat, Text.PlainText)
    }

    function test_user_event_closes_itself() {
        var popup = child("userEventPopup")
        var timer = child("userEventCloseTimer")
        compare(timer.interval, 15000)
        main.show_user_event("Link failed", false)
        verify(popup.visible)
        verify(!timer.running)
        main.show_user_event("Channel busy", true)
        compare(popup.text, "Channel busy")
        verify(timer.running)
        timer.triggered()
        verify(!popup.visible)
    }

    // ---- timers and procedures ----

    function test_missed_call_limit_follows_the_setting() {
        compare(child("missedCallAlertLimitTimer").interval, 300000)
        main.missedCallBeepDuration = 5
        compare(child("missedCallAlertLimitTimer").interval, 5000)
    }

    function test_call_timer_counts_minutes_and_seconds() {
        var timer = child("callTimer")
        for (var i = 0; i < 65; i++)
            timer.triggered()
        compare(main.calltime_secs, 65)
        compare(main.calltime, "01:05")
    }

    function test_alert_timers_play_their_sounds() {
        main.call_alert_selective_source = ":/ZV_Ringer_Bell_1a.wav"
        child("emergencyCallAlertTimer").triggered()
        child("selectiveCallAlertTimer").triggered()
        compare(bridgeSpy.callsOf("operator_play"),
                [[":/300_1500Hz_Whoop_1sec_1a.wav"], [":/ZV_Ringer_Bell_1a.wav"]])
        var timers = ["emergencyCallAlertTimer", "emergencyMsgAlertTimer", "selectiveCallAlertTimer",
                      "selectiveMsgAlertTimer", "missedCallAlertTimer", "missedCallAlertLimitTimer"]
        for (var i = 0; i < timers.length; i++)
            child(timers[i]).start()
        main.stop_alerts()
        for (i = 0; i < timers.length; i++)
            verify(!child(timers[i]).running, timers[i])
    }

    function test_exit_while_connected_aborts_closes_then_quits() {
        main.controlConnected = true
        var quits = bridgeSpy.quitCount()
        child("exitPopup").show()
        child("exitPopup").dialog.accept()
        compare(bridgeSpy.names(), ["tx_abort", "closeCtrlConnection"])
        compare(bridgeSpy.quitCount(), quits + 1)
    }

    // Without a tray the window offers the log window and Quit, and closing
    // it keeps it open behind the exit question, so Cancel leaves a window.
    function test_without_a_tray_the_window_offers_log_and_quit() {
        var app = child("appWindow")
        var button = findChild(app, "windowMenuButton")
        verify(button !== null)
        main.hasSystemTray = false
        verify(button.visible)
        compare(child("exitPopup").text, "Click Ok to exit or Cancel to keep running.")

        app.close()
        verify(app.visible, "the window stays without a tray")
        tryVerify(function() { return child("exitPopup").visible })
        child("exitPopup").dialog.reject()
        verify(app.visible)

        button.clicked()
        var menu = findChild(app, "windowMenu")
        tryVerify(function() { return menu.opened })
        verify(findChild(app, "logMenuItem").visible)
        verify(findChild(app, "quitMenuItem").visible)
        findChild(app, "logMenuItem").triggered()
        tryVerify(function() { return child("logWindow").visible })
        child("logWindow").close()

        var quits = bridgeSpy.quitCount()
        findChild(app, "quitMenuItem").triggered()
        compare(bridgeSpy.quitCount(), quits + 1)

        // The keys work only without a tray.
        verify(findChild(app, "logShortcut").enabled)
        main.hasSystemTray = true
        verify(!findChild(app, "logShortcut").enabled)
        verify(!findChild(app, "quitShortcut").enabled)
    }

    function test_exit_while_disconnected_only_quits() {
        var quits = bridgeSpy.quitCount()
        child("exitPopup").show()
        child("exitPopup").dialog.accept()
        compare(bridgeSpy.names(), [])
        compare(bridgeSpy.quitCount(), quits + 1)
    }

    function test_exit_cancel_keeps_running() {
        var quits = bridgeSpy.quitCount()
        var popup = child("exitPopup")
        popup.show()
        popup.dialog.reject()
        verify(!popup.visible)
        compare(bridgeSpy.quitCount(), quits)
    }

    function test_hangup_data() {
        return [
            { tag: "selective call being sent", linked: true, type: 4, sending: true, cw: true,
              calls: [["tx_abort", []], ["send_cw_hup", ["W1AW", 22]]] },
            { tag: "selective call without CW", linked: true, type: 2, sending: false, cw: false,
              calls: [["send_nocw_hup", []]] },
            { tag: "ALE link", linked: true, type: 6, sending: true, cw: true,
              calls: [["send_hangup", []]] },
            { tag: "AQC-ALE link", linked: true, type: 5, sending: false, cw: true,
              calls: [["send_hangup", []]] },
            { tag: "not linked", linked: false, type: 4, sending: true, cw: true, calls: [] },
        ]
    }
    function test_hangup(data) {
        main.myCall = "W1AW"
        main.cwWpm = 22
        main.isLinked = data.linked
        main.selectedCallType = data.type
        main.sendingCall = data.sending
        main.cwIdOnHangup = data.cw
        main.hangup_call()
        var calls = bridgeSpy.calls()
        compare(calls.length, data.calls.length)
        for (var i = 0; i < calls.length; i++) {
            compare(calls[i].name, data.calls[i][0])
            compare(calls[i].args, data.calls[i][1])
        }
        compare(main.isLinked, false)
    }

    function test_hangup_from_the_popup() {
        main.isLinked = true
        main.selectedCallType = 6
        var popup = child("hangupPopup")
        popup.show()
        popup.dialog.accept()
        compare(bridgeSpy.names(), ["operator_play", "send_hangup"])
        compare(bridgeSpy.callsOf("operator_play"), [[":/touch_tone_500hz.wav"]])
    }

    // A received page brings no link: its answer time running out hangs
    // up nothing, whatever conversation was last chosen and whatever link
    // the station is in.
    function test_message_answer_timeout_data() {
        return [
            { tag: "selective-call conversation, linked", type: 4, conversation: false, linked: true, hanging: false },
            { tag: "ALE conversation, linked", type: 6, conversation: false, linked: true, hanging: false },
            { tag: "in a conversation", type: 4, conversation: true, linked: true, hanging: false },
            { tag: "not linked", type: 4, conversation: false, linked: false, hanging: false },
            { tag: "hang-up under way", type: 4, conversation: false, linked: true, hanging: true },
        ]
    }
    function test_message_answer_timeout(data) {
        main.myCall = "W1AW"
        main.dest_selcall_type = data.type
        main.isInConversation = data.conversation
        main.isLinked = data.linked
        main.hangupInProgress = data.hanging
        child("messageAnswerTimer").triggered()
        compare(bridgeSpy.count("send_cw_hup"), 0)
        compare(bridgeSpy.count("send_nocw_hup"), 0)
        compare(main.isLinked, data.linked)
        compare(main.hangupInProgress, data.hanging)
    }

    function test_closing_the_messaging_window_while_linked_asks_to_hang_up() {
        main.isLinked = true
        main.callModeVoice = true
        var window = child("messageWindow")
        window.show()
        window.close()
        compare(bridgeSpy.names(), ["operator_play", "setModeData"])
        verify(child("hangupPopup").visible)
    }

    function test_starting_full_screen() {
        main.destroy()
        bridgeSpy.answer("fullScreen", true)
        main = createMain()
        verify(main.use_fullscreen)
    }

    function test_fonts_load() {
        compare(main.fonts.length, 8)
        for (var i = 0; i < main.fonts.length; i++)
            tryCompare(main.fonts[i], "status", FontLoader.Ready)
    }
}
