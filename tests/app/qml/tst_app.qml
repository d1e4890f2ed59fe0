import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The application window: start-up, layout, navigation, the status bar and
// the handlers of the bridge signals. A fresh main.qml per test.
TestCase {
    id: test
    name: "ApplicationWindow"
    when: windowShown

    property var main: null
    property var app: null

    function init() {
        bridgeSpy.clear()
        bridgeSpy.answer("fullScreen", false)
        main = create()
    }
    function cleanup() {
        if (main)
            main.destroy()
        main = null
        app = null
    }
    function create() {
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var object = component.createObject(test)
        verify(object !== null)
        app = findChild(object, "appWindow")
        verify(app !== null)
        return object
    }
    function child(name) {
        var found = findChild(app, name)
        verify(found !== null, "no " + name)
        return found
    }
    function startedUp() {
        tryVerify(function() { return bridgeSpy.count("openCtrlConnection") > 0 }, 5000)
    }

    // ---- start-up ----

    function test_start_up_opens_the_link_and_sets_the_alerts() {
        startedUp()
        var names = bridgeSpy.names().filter(function(n) {
            return n === "closeCtrlConnection" || n === "setUrl" || n === "openCtrlConnection"
        })
        compare(names, ["closeCtrlConnection", "setUrl", "openCtrlConnection"])
        compare(main.alertNames, ["CQ Chirp", "ZV Morse 1", "ZV Morse 3", "ZV Morse 2", "ZV Ping",
                                  "ZV Gong", "ZV Ringer", "ZV Pips", "ZV Ringer 2", "Beeps 1",
                                  "Beeps 2", "Beeps 3", "Silence"])
        compare(main.alertValues[10], "beep5_1750hz_100ms.wav")
        compare(main.alerts["CQ Chirp"], "CQ_450Hz_chirp_3a.wav")
        compare(main.msg_alert_selective_source, ":/ZV_PING_1a.wav")
        compare(main.msg_alert_cq_source, ":/ZV_PING_1a.wav")
        compare(main.msg_alert_emcomm_source, ":/ZV_PING_1a.wav")
        compare(main.call_alert_emergency_source, ":/300_1500Hz_Whoop_1sec_1a.wav")
        compare(main.msg_alert_emergency_source, ":/300_1500Hz_Whoop_1sec_1a.wav")
        compare(main.inbound_call_missed_alert_source, ":/beep_2khz_100ms.wav")
        verify(child("radioStack").visible)
        compare(main.currentTabIndex, 0)
    }

    // ---- frequency text ----

    function test_frequency_text_data() {
        return [
            { tag: "kHz", freq: 7102000, text: "7102 kHz" },
            { tag: "kHz fraction", freq: 7102500, text: "7102.5 kHz" },
            { tag: "MHz", freq: 50313000, text: "50.313 MHz" },
            { tag: "none", freq: 0, text: "" },
        ]
    }
    function test_frequency_text(data) {
        main.currentFreq = data.freq
        compare(app.freq_display_string(), data.text)
    }
    function test_frequency_text_while_scanning_and_sounding() {
        main.currentFreq = 7102000
        main.scanning = true
        compare(app.freq_display_string(), "SCANNING")
        main.sounding = true
        main.sounding_flash = true
        compare(app.freq_display_string(), "SOUNDING")
        main.sounding_flash = false
        compare(app.freq_display_string(), "SCANNING")
    }

    // ---- layout and navigation ----

    function test_stacks_fill_the_panel_beside_a_left_tab_bar() {
        var radio = child("radioStack")
        var bar = child("buttonBar")
        var status = child("statusBar")
        compare(radio.width, app.width)
        compare(radio.height, app.height - status.height - bar.height)
        main.leftButtonBar = true
        compare(radio.width, app.width - bar.width)
        compare(radio.height, app.height - status.height)
        verify(bar.width > 0 && bar.width < app.width)
    }

    function test_each_tab_shows_only_its_stack() {
        var stacks = ["radioStack", "activityStack", "contactStack", "keyPadStack", "settingsStack"]
        var selects = [app.selectRadioPage, app.selectActivityPage, app.selectContactPage,
                       app.selectKeyPadPage, app.selectSettingsPage]
        for (var i = 0; i < stacks.length; i++) {
            selects[i]()
            compare(main.currentTabIndex, i)
            for (var j = 0; j < stacks.length; j++)
                compare(child(stacks[j]).visible, i === j, stacks[i] + " / " + stacks[j])
            verify(!child("launcherView").visible)
        }
        app.selectLauncherView()
        verify(child("launcherView").visible)
        for (var k = 0; k < stacks.length; k++)
            verify(!child(stacks[k]).visible)
    }

    function test_full_screen_hides_the_tab_bar_and_shows_the_launcher() {
        main.destroy()
        bridgeSpy.answer("fullScreen", true)
        main = create()
        tryVerify(function() { return child("launcherView").visible }, 5000)
        tryCompare(child("buttonBar"), "visible", false)
        app.showNormal()
    }

    function test_ctrl_k_opens_the_command_box() {
        var box = child("cliBoxMain")
        verify(!box.opened)
        app.handleKeys({ key: Qt.Key_K, modifiers: Qt.ControlModifier, accepted: false })
        tryVerify(function() { return box.opened })
        box.close()
        tryVerify(function() { return !box.opened })
        var event = { key: Qt.Key_K, modifiers: Qt.NoModifier, accepted: false }
        app.handleKeys(event)
        verify(!event.accepted)
    }

    // The window's shortcuts work from the first frame: the window takes
    // the keyboard itself, before anybody clicks it or chooses a page (run
    // on a virtual X server too, where nothing else would give it the
    // keyboard).
    function test_shortcuts_work_from_the_first_frame_data() {
        return [
            { tag: "Ctrl+K", key: Qt.Key_K, opened: function() { return child("cliBoxMain").opened } },
            { tag: "Ctrl+A", key: Qt.Key_A,
              opened: function() { return findChild(main, "audioControlsWindow").visible } },
        ]
    }
    function test_shortcuts_work_from_the_first_frame(data) {
        startedUp()
        tryVerify(function() { return child("connectingDialog").opened })
        bridgeSpy.raise("ctrlConnected", [])
        tryVerify(function() { return !child("connectingDialog").visible })
        // The window takes the keyboard itself: nobody has clicked it.
        tryVerify(function() { return app.active })
        verify(!data.opened())
        bridgeSpy.keyClick(app, data.key, Qt.ControlModifier)
        tryVerify(data.opened)
        findChild(main, "audioControlsWindow").close()
    }

    // A text field that holds the keyboard (as it still does after a click
    // on a tab) would take Ctrl+K (delete to the end of the line) and Ctrl+A
    // (select all) for itself: the window's shortcuts come first, and the
    // field's text and selection stay.
    function test_shortcuts_work_from_a_focused_text_field_data() {
        return test_shortcuts_work_from_the_first_frame_data()
    }
    function test_shortcuts_work_from_a_focused_text_field(data) {
        startedUp()
        bridgeSpy.raise("ctrlConnected", [])
        tryVerify(function() { return !child("connectingDialog").visible })
        tryVerify(function() { return app.active })
        app.selectContactPage()
        var field = findChild(child("contactStack"), "searchField")
        verify(field !== null)
        field.forceActiveFocus()
        tryVerify(function() { return field.activeFocus })
        bridgeSpy.keyClick(app, Qt.Key_B, Qt.NoModifier)
        bridgeSpy.keyClick(app, Qt.Key_O, Qt.NoModifier)
        compare(field.text, "bo")
        field.cursorPosition = 0
        verify(field.activeFocus)
        verify(!data.opened())
        bridgeSpy.keyClick(app, data.key, Qt.ControlModifier)
        tryVerify(data.opened)
        compare(field.text, "bo")
        compare(field.selectedText, "")
        findChild(main, "audioControlsWindow").close()
    }

    function test_audio_source_icon_shows_its_tooltip() {
        var icon = child("audioSourceIcon")
        tryVerify(function() { return app.visible })
        // The offscreen window lays its content out once it is resized.
        app.width = 800
        tryVerify(function() { return child("statusBar").width === 800 })
        verify(!icon.ToolTip.visible)
        mouseMove(icon, -20, icon.height / 2)
        mouseMove(icon, icon.width / 2, icon.height / 2)
        tryVerify(function() { return icon.ToolTip.visible })
        compare(icon.ToolTip.text, "Operator Audio Source")
    }

    // The operator audio controls and the call window from the window's
    // menu, with or without a tray.
    function test_window_menu_opens_audio_controls_and_the_call_window() {
        var button = child("windowMenuButton")
        verify(button.visible)
        button.clicked()
        var menu = child("windowMenu")
        tryVerify(function() { return menu.opened })
        verify(child("audioControlsMenuItem").visible)
        verify(child("callWindowMenuItem").visible)
        verify(!child("logMenuItem").visible, "the tray offers the log window")
        verify(!child("quitMenuItem").visible, "the tray offers Quit")
        // Every entry is shown whole.
        for (var name of ["audioControlsMenuItem", "callWindowMenuItem"]) {
            var item = child(name)
            verify(item.width >= item.implicitWidth, name + " is cut: " + item.width + " < " + item.implicitWidth)
        }
        child("audioControlsMenuItem").triggered()
        menu.close()
        tryVerify(function() { return findChild(main, "audioControlsWindow").visible })
        findChild(main, "audioControlsWindow").close()
        child("callWindowMenuItem").triggered()
        tryVerify(function() { return findChild(main, "callWindow").visible })
        verify(!main.showInboundCallView)
        findChild(main, "callWindow").close()
    }

    // ---- bridge signals ----

    function test_launch_call_to_an_unknown_network_opens_nothing() {
        bridgeSpy.clearMessages()
        main.networkNames = ["ALE1"]
        main.networkTypes = [6]
        verify(bridgeSpy.raise("guiLaunchCall", ["W1AW", "NOPE", "W1AW", "AUTO", ""]))
        tryVerify(function() { return bridgeSpy.logged("ERROR: invalid network name!") })
        verify(!findChild(main, "callWindow").visible)
    }

    function test_launch_call_to_a_contact_preferring_aqc() {
        main.networkNames = ["ALE1"]
        main.networkTypes = [6]
        var contacts = findChild(main, "contactModel")
        verify(contacts !== null)
        contacts.deleteAll()
        compare(contacts.newContact("K1AQC", "ALE1", "6", 0, 0, 0, 0, "Aqc Station", "Op", "", "",
                                    "", "", "", "", "", "", "", true), 0)
        verify(bridgeSpy.raise("guiLaunchCall", ["Aqc Station", "ALE1", "K1AQC", "AUTO"]))
        tryCompare(main, "selectedCallType", 5)
        tryVerify(function() { return findChild(main, "callWindow").visible })
        compare(main.selectedCallAddress, "K1AQC")
        compare(main.selectedCallChannel, "AUTO")
        findChild(main, "callWindow").close()

        verify(bridgeSpy.raise("guiLaunchCall", ["Aqc Station", "ALE1", "K1AQC", "AUTO", "ALE"]))
        tryCompare(main, "selectedCallType", 6)
        findChild(main, "callWindow").close()
        contacts.deleteAll()
    }

    function test_launch_message_to_allcall_turns_the_link_option_off() {
        main.networkNames = ["ALE1"]
        main.networkTypes = [6]
        var page = findChild(main, "conversationPage")
        page.linkOption = true
        verify(bridgeSpy.raise("guiLaunchMessage", ["ALLCALL", "ALE1", "ALLCALL", "CH1", ""]))
        tryCompare(page, "linkOption", false)
        compare(main.selectedCallChannel, "CH1")
        compare(page.address, "ALLCALL")
        tryVerify(function() { return findChild(main, "messageWindow").visible })
        findChild(main, "messageWindow").hide()
    }

    function test_dark_mode_is_stored() {
        verify(bridgeSpy.raise("uiDarkMode", [true]))
        tryCompare(main, "app_dark_mode", true)
        compare(Number(main.configRead("useDarkMode")), 1)
        verify(bridgeSpy.raise("uiDarkMode", [false]))
        tryCompare(main, "app_dark_mode", false)
        compare(Number(main.configRead("useDarkMode")), 0)
    }

    // Store files the program or the engine set aside at start: told once
    // the link opens, a later notice joins them, nothing new opens nothing.
    function test_damaged_stores_are_told_once_the_link_opens() {
        startedUp()
        var first = "The channels store could not be read (file is not a database). Every channel was lost."
        var second = "The LQA history store could not be read (database disk image is malformed)."
        try {
            bridgeSpy.answer("storeNotices", [first])
            verify(bridgeSpy.raise("ctrlConnected", []))
            var notices = child("storeNotices")
            tryVerify(function() { return notices.opened })
            compare(notices.title, "Damaged Store Files")
            compare(child("storeNoticesText").text, first)
            bridgeSpy.answer("storeNotices", [first, second])
            verify(bridgeSpy.raise("storeDamaged", [second]))
            compare(child("storeNoticesText").text, first + "\n\n" + second)
            notices.close()
            tryVerify(function() { return !notices.visible })
            verify(bridgeSpy.raise("ctrlConnected", []))
            wait(50)
            verify(!notices.opened, "told once")
        } finally {
            bridgeSpy.answer("storeNotices", [])
        }
    }

    function test_no_damaged_store_opens_no_notice() {
        startedUp()
        verify(bridgeSpy.raise("ctrlConnected", []))
        wait(50)
        verify(!child("storeNotices").opened)
    }

    function test_link_connected_and_lost() {
        startedUp()
        var dialog = child("connectingDialog")
        verify(bridgeSpy.raise("ctrlConnected", []))
        tryCompare(main, "controlConnected", true)
        tryCompare(dialog, "opened", false)
        verify(bridgeSpy.raise("ctrlDisconnected", []))
        tryCompare(main, "controlConnected", false)
        tryCompare(dialog, "opened", true)
        dialog.close()
        tryCompare(dialog, "opened", false)

        main.inStationView = true
        verify(bridgeSpy.raise("ctrlConnected", []))
        verify(bridgeSpy.raise("ctrlDisconnected", []))
        tryCompare(main, "controlConnected", false)
        wait(50)
        verify(!dialog.opened)
    }

    // ---- status bar ----

    function test_scan_button_data() {
        return [
            { tag: "while sounding in scan mode", sounding: true, scan: true,
              calls: ["operator_play", "tx_abort", "setScan", "changeSql"] },
            { tag: "in scan mode", sounding: false, scan: true,
              calls: ["tx_abort", "changeSql", "setScan"] },
            { tag: "not scanning", sounding: false, scan: false, calls: ["tx_abort"] },
        ]
    }
    function test_scan_button(data) {
        startedUp()
        main.sounding = data.sounding
        main.user_scan_mode = data.scan
        main.sql = "S"
        bridgeSpy.clear()
        app.scan_button_clicked()
        compare(bridgeSpy.names(), data.calls)
        compare(main.sounding, false)
        compare(main.user_scan_mode, false)
        if (data.scan) {
            compare(main.sql, "O")
            compare(bridgeSpy.callsOf("setScan"), [[false]])
            compare(bridgeSpy.callsOf("changeSql"), [["O"]])
        } else if (!data.sounding) {
            tryVerify(function() { return findChild(app, "scanNetworkSelectDrawer").opened })
            findChild(app, "scanNetworkSelectDrawer").close()
        }
    }

    function test_cw_indicator() {
        startedUp()
        main.networkNames = ["ALE1"]
        main.networkTypes = [6]
        main.currentNetwork = "ALE1"
        main.aleSelfAddrs = []
        main.aleSelfNetworks = []
        main.aleSelfPrimaries = []
        var error = child("cwErrorDialog")
        app.cw_indicator_clicked()
        tryCompare(error, "opened", true)
        compare(error.text, "No primary address for CW\non this network.Please check\nSettings->ALE Self Addresses.")
        error.close()
        tryCompare(error, "opened", false)

        main.aleSelfAddrs = ["W1AW"]
        main.aleSelfNetworks = ["ALE1"]
        main.aleSelfPrimaries = [true]
        main.transmit_enabled = false
        app.cw_indicator_clicked()
        tryCompare(error, "opened", true)
        compare(error.text, "Transmit is not enabled!")
        error.close()

        main.transmit_enabled = true
        var identify = child("cwIdDialog")
        app.cw_indicator_clicked()
        tryCompare(identify, "opened", true)
        bridgeSpy.clear()
        identify.accept()
        compare(bridgeSpy.callsOf("send_cw"), [[main.myCall, "ALE1", main.cwWpm]])
    }
}
