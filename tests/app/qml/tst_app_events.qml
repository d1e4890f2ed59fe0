import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The application window's handlers of the engine's events and its dialogs.
// Calls are recorded into fake models that note every call.
TestCase {
    id: test
    name: "AppEvents"
    when: windowShown

    property var main: null
    property var app: null
    property var records: []

    function recorder(model) {
        function note(name) {
            return function() {
                records.push([model, name].concat(Array.prototype.slice.call(arguments)))
                return name === "getMissedCount" ? 3 : undefined
            }
        }
        return { newEvent: note("newEvent"), deleteEventsOlderThan: note("deleteEventsOlderThan"),
                 updateStatus: note("updateStatus"), getMissedCount: note("getMissedCount") }
    }

    function init() {
        bridgeSpy.answer("fullScreen", false)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        app = findChild(main, "appWindow")
        verify(app !== null)
        tryVerify(function() { return bridgeSpy.count("openCtrlConnection") > 0 }, 5000)
        records = []
        app.events.activityRecords = recorder("all")
        app.events.stationRecords = recorder("new")
        app.events.callRecords = recorder("my")
        bridgeSpy.clear()
        bridgeSpy.clearMessages()
        urlSpy.clear()
    }
    function cleanup() {
        main.destroy()
        main = null
        app = null
    }
    function child(name) {
        var found = findChild(app, name)
        verify(found !== null, "no " + name)
        return found
    }
    function raise(signal, args) {
        verify(bridgeSpy.raise(signal, args === undefined ? [] : args), signal)
    }
    function recordsOf(model) {
        return records.filter(function(r) { return r[0] === model })
    }

    // ---- radio ----

    function test_channel_sets_the_frequency_digits() {
        main.radioCapModes = ["USB", "LSB"]
        raise("channel", ["20M", "ALE1", "LSB", 14070000, true])
        compare([main.currentGhz100, main.currentGhz10, main.currentGhz1, main.currentMhz100,
                 main.currentMhz10, main.currentMhz1, main.currentKhz100, main.currentKhz10,
                 main.currentKhz1, main.currentKhz01, main.currentKhz001],
                [0, 0, 0, 0, 1, 4, 0, 7, 0, 0, 0])
        compare(main.currentChannel, "20M")
        compare(main.currentNetwork, "ALE1")
        compare(main.modeIdx, 1)
        compare(main.currentFreqVoicePermitted, true)
        raise("channel", ["20M", "ALE1", "AM", 14070000, false])
        verify(bridgeSpy.logged("mode not found in known cap modes!"))
        compare(main.modeIdx, 1)
        compare(main.mode, "AM")
    }

    function test_radio_caps() {
        raise("radioCaps", [["", "FAST,SLOW", true, false]])
        compare(main.radioCapModes, [])
        compare(main.radioCapAgcLevels, ["FAST", "SLOW"])
        compare(main.agc, "FAST")
        compare(main.agcIdx, 0)
        compare(main.radioCapVolumeCtrl, true)
        compare(main.radioCapNetworkSelect, false)
        main.mode = "USB"
        main.toggleMode()
        compare(main.mode, "")

        main.agc = "SLOW"
        raise("radioCaps", [["USB,LSB", "FAST,SLOW", false, true]])
        compare(main.agcIdx, 1)
        compare(main.radioCapModes, ["USB", "LSB"])
        raise("radioCaps", [["USB", "", false, false]])
        compare(main.agc, "")
        raise("radioCaps", [[]])
        compare(main.radioCapModes, [])
    }

    function test_cat_status_and_error() {
        raise("catStatus", ["Closed"])
        compare(bridgeSpy.names(), [])
        raise("catStatus", ["Opened"])
        compare(bridgeSpy.names(), ["getRadioCaps", "getChannel"])

        var dialog = child("catErrorDialog")
        raise("catError", ["<b>x</b>"])
        tryCompare(dialog, "opened", true)
        compare(dialog.title, "Radio Control Error")
        compare(dialog.text, "<b>x</b>")
        compare(dialog.contentItem.children[1].textFormat, Text.PlainText)
        verify(bridgeSpy.logged("CAT ERROR: <b>x</b>"))
        dialog.accept()
        compare(main.currentTabIndex, 4)
        compare(child("settingsStack").depth, 2)
    }

    function test_audio_interface_dialog() {
        var dialog = child("audioErrorDialog")
        raise("audioInterfaceError")
        wait(50)
        verify(!dialog.visible)
        raise("audioInterfaceGood")
        compare(main.audio_if_good, true)
        raise("audioInterfaceError")
        tryCompare(dialog, "opened", true)
        compare(dialog.title, "Audio Device Error")
        compare(dialog.text, "Audio device has stopped working! Please check settings and cables.")
        compare(main.audio_if_good, false)
        raise("audioInterfaceFatal")
        compare(dialog.text, "Audio device has failed! Please check devices/cables and restart ULMAR.")
        dialog.accept()
    }

    // A card the engine reopened by itself takes the dialog away, whichever
    // text it showed; the next fault shows its own text again.
    function test_audio_error_dialog_goes_when_the_card_recovers() {
        var dialog = child("audioErrorDialog")
        raise("audioInterfaceGood")
        raise("audioInterfaceError")
        tryCompare(dialog, "opened", true)
        raise("audioInterfaceGood")
        tryCompare(dialog, "visible", false)
        compare(main.currentTabIndex, 0, "recovery does not open the settings")

        raise("audioInterfaceError")
        tryCompare(dialog, "opened", true)
        raise("audioInterfaceFatal")
        raise("audioInterfaceGood")
        tryCompare(dialog, "visible", false)
        raise("audioInterfaceError")
        tryCompare(dialog, "opened", true)
        compare(dialog.text, "Audio device has stopped working! Please check settings and cables.")
    }

    function test_squelch_data() {
        return [
            { tag: "squelched", sq: "S", muteDisabled: false, muted: true, mute: [[true]] },
            { tag: "squelched, mute disabled", sq: "S", muteDisabled: true, muted: false, mute: [] },
            { tag: "open", sq: "O", muteDisabled: false, muted: false, mute: [[false]] },
        ]
    }
    function test_squelch(data) {
        main.channelAudio = true
        main.userMuteDisabled = data.muteDisabled
        raise("squelchChanged", [data.sq])
        compare(main.sql, data.sq)
        compare(main.volumeMuted, data.muted)
        compare(bridgeSpy.callsOf("set_operator_channel_mute"), data.mute)
    }

    function test_transmit_meter() {
        raise("txActive")
        compare(main.signal_meter_text, "TX")
        compare(String(main.signal_meter_color), "#ff3d00")
        compare(main.signal_meter_tx, true)
        raise("txComplete")
        compare(main.signal_meter_text, "RX")
        compare(main.signal_meter_color, main.foregroundColor)
        main.app_dark_mode = true
        compare(main.signal_meter_color, main.foregroundColor)
    }

    function test_scanning_clears_call_activity_and_mutes() {
        main.sendingCall = true
        main.testInProgress = true
        main.sounding = true
        raise("scanning")
        compare(main.scanning, true)
        compare(main.sounding, false)
        compare(main.callActivity, false)
        compare(main.volumeMuted, true)
        compare(bridgeSpy.callsOf("set_operator_channel_mute"), [[true]])
        raise("notScanning")
        compare(main.scanning, false)
    }

    function test_gps_fix() {
        raise("gpsFix", [45.5, -122.25])
        compare(main.location_lat, 45.5)
        compare(main.location_lon, -122.25)
        compare(main.location_indicator_icon_opacity, 1.0)
    }

    // ---- database lists ----

    function test_networks_fill_the_ten_lists() {
        main.enableNetworkConflictChecking = true
        raise("networkDbGetNetworks", [["ALE1", 10, 6, 1, 2, 0, 1, 1, 0, "CH1,CH2",
                                        "SEL1", 0, 1, 0, 0, 0, 0, 1, 1, "CH3",
                                        "HALF"]])
        compare(main.networkNames, ["ALE1", "SEL1"])
        compare(main.networkTypes, [6, 1])
        compare(main.networkChannels, ["CH1,CH2", "CH3"])
        var lists = ["networkDwells", "networkSounds", "networkPreambles", "networkReports",
                     "networkVoices", "networkTxs", "networkFilterShortAddrs"]
        for (var i = 0; i < lists.length; i++)
            compare(main[lists[i]].length, 2, lists[i])
        compare(main.enableNetworkConflictChecking, false)
    }

    function test_sorted_lqa() {
        main.channelNames = ["CH1", "CH2", "CH3"]
        main.channelFrequencies = [7000000, 10000000, 14000000]
        main.channelModes = ["USB", "LSB", "USB"]
        var model = findChild(main, "channelSelectModel")
        verify(model !== null)
        model.clear()
        var rows = [[7000000, "CH1"], [10000000, "CH2"], [7000000, "CH1"]]
        for (var i = 0; i < rows.length; i++)
            model.append({ name: rows[i][1], frequency: rows[i][0], ber: 0, sinad: 0, mode: "",
                           state: "idle", type: "", selected: true, source: "" })
        var events = findChild(main, "appWindow").events
        events.askDrawerLqa([7000000, 10000000, 14000000], "W1AW")
        // One channel asked again after its test: the answers to both count.
        events.askDrawerLqa([7000000], "W1AW")
        raise("lqaDbGetSortedLqa", ["W1AW", [7000000], [20], [15], ["K1AB"]])
        compare(model.count, 3)
        for (var r = 0; r < 3; r++) {
            var row = model.get(r)
            if (row.frequency === 7000000) {
                compare([row.name, row.ber, row.sinad, row.mode, row.state, row.type, row.selected, row.source],
                        ["CH1", 20, 15, "USB", "listen", "(c)", false, "K1AB"])
            } else {
                compare([row.type, row.state], ["", "idle"])
            }
        }
        raise("lqaDbGetSortedLqa", ["W1AW", [14000000, 7000000, 10000000], [1, 2, 3], [4, 5, 6], ["a", "b", "c"]])
        compare(model.count, 3)
        compare([model.get(0).name, model.get(1).name, model.get(2).name], ["CH3", "CH1", "CH2"])
        compare([model.get(0).type, model.get(2).type], ["(h)", "(h)"])
        raise("lqaDbGetSortedLqa", ["W1AW", [], [], [], []])
        compare(model.count, 3)
        // Another page's answers: another station, or channels the drawer
        // did not ask for.
        raise("lqaDbGetSortedLqa", ["K9ZZZ", [7000000], [30], [30], ["local"]])
        raise("lqaDbGetSortedLqa", ["W1AW", [7000000, 3500000], [30, 30], [30, 30], ["local", "local"]])
        compare([model.get(0).name, model.get(1).name, model.get(2).name], ["CH3", "CH1", "CH2"])
        compare([model.get(1).ber, model.get(1).sinad], [2, 5])
    }

    // ---- calls ----

    // to, from, message, message type, selcall type, category, ber, sinad,
    // frequency, channel, network, time
    function callStatus(to, from, message, type) {
        return [to, from, message, 0, type, 2, 20, 15, 7100000, "CH1", "NET", 1700000000]
    }

    function test_call_records_data() {
        return [
            { tag: "no addresses", status: callStatus("", "", "", 6), all: [], stations: [] },
            { tag: "ale call", status: callStatus("W1AW", "K1AB", "", 6),
              all: [["all", "newEvent", "K1AB", "--", "W1AW", "--", 6, 20, 15, 7100000, "CH1", "NET",
                     2, 0, 1, "", 1700000000, false, "local"], ["all", "deleteEventsOlderThan", 100]],
              stations: [["new", "newEvent", "K1AB", 6, 20, 15, 7100000, "CH1", "NET", 2, 0, 1, "",
                          1700000000], ["new", "deleteEventsOlderThan", 100]] },
            { tag: "selective call with message", status: callStatus("1234", "5678", "hello", 1),
              all: [["all", "newEvent", "--", "5678", "--", "1234", 1, 20, 15, 7100000, "CH1", "NET",
                     2, 116, 1, "hello", 1700000000, false, "local"], ["all", "deleteEventsOlderThan", 100]],
              stations: [["new", "newEvent", "5678", 1, 20, 15, 7100000, "CH1", "NET", 2, 116, 1,
                          "hello", 1700000000], ["new", "deleteEventsOlderThan", 100]] },
            { tag: "from me", status: callStatus("K1AB", "W1ME", "", 6),
              all: [["all", "newEvent", "W1ME", "--", "K1AB", "--", 6, 20, 15, 7100000, "CH1", "NET",
                     2, 0, 1, "", 1700000000, true, "local"], ["all", "deleteEventsOlderThan", 100]],
              stations: [] },
            { tag: "own sounding", status: callStatus("", "W1ME", "", 6), all: [], stations: [],
              log: "not logging my own sounding" },
            { tag: "own sounding logged", status: callStatus("", "W1ME", "", 6), logSoundings: true,
              all: [["all", "newEvent", "W1ME", "--", "", "--", 6, 20, 15, 7100000, "CH1", "NET",
                     2, 0, 1, "", 1700000000, false, "local"], ["all", "deleteEventsOlderThan", 100]],
              stations: [] },
            { tag: "from a contact", status: callStatus("W1ME", "K1CON", "", 6), contact: true,
              all: [["all", "newEvent", "K1CON", "--", "W1ME", "--", 6, 20, 15, 7100000, "CH1", "NET",
                     2, 0, 1, "", 1700000000, false, "local"], ["all", "deleteEventsOlderThan", 100]],
              stations: [] },
        ]
    }
    function test_call_records(data) {
        main.aleSelfAddrs = ["W1ME"]
        main.recentsViewLogMySoundings = data.logSoundings === true
        var contacts = findChild(main, "contactModel")
        contacts.deleteAll()
        if (data.contact)
            compare(contacts.newContact("K1CON", "NET", "6", 0, 0, 0, 0, "Con", "Op", "", "",
                                        "", "", "", "", "", "", "", false), 0)
        raise("callStatus", [data.status])
        compare(recordsOf("all"), data.all)
        compare(recordsOf("new"), data.stations)
        if (data.log)
            verify(bridgeSpy.logged(data.log))
        contacts.deleteAll()
    }

    // ---- links ----

    // to, from, message, selcall type, message type, category, ber, sinad,
    // frequency, channel, network, time
    function linkStatus(frequency, channel) {
        return ["W1ME", "K1AB", "", 6, 0, 2, 20, 15, frequency, channel, "NET", 1700000000]
    }

    function test_link_up_and_down() {
        main.aleSelfAddrs = ["W1ME"]
        main.dest_selcall_type = 6
        raise("linked", [linkStatus(7100000, "CH1"), 0x80, ["T1"], [7200000]])
        compare(bridgeSpy.callsOf("operator_play"), [[":/beep2_2khz_100ms.wav"]])
        compare(main.isLinked, true)
        compare(main.linkChanName, "CH1")
        compare(main.linkChanFrequency, 7100000)
        compare(main.linkSupportsQsyTraffic, true)
        compare(main.linkTrafficChanNames, ["T1"])
        compare(main.linkCallAddress, "K1AB")
        compare(main.sql, "O")
        compare(bridgeSpy.callsOf("changeSql"), [["O"]])
        verify(findChild(main, "callTimer").running)
        verify(bridgeSpy.logged("LINK SUPPORTS FREQ_SELECT (QSY TRAFFIC)"))
        compare(recordsOf("my"), [["my", "newEvent", "K1AB", "--", 6, 20, 15, 7100000, "CH1", "NET",
                                   2, 120, 1, "", 1700000000, true],
                                  ["my", "deleteEventsOlderThan", 100]])

        findChild(main, "callTimer").triggered()
        compare(main.calltime, "00:01")
        raise("linked", [linkStatus(7200000, "T1"), 0, [], []])
        compare(bridgeSpy.count("operator_play"), 1)
        compare(main.calltime, "00:01")
        compare(main.linkChanName, "CH1")
        compare(main.linkSupportsQsyTraffic, false)
        compare(recordsOf("my").length, 4)

        main.sendingCall = true
        main.hangupInProgress = true
        raise("notInLink", [7100000])
        compare(main.isLinked, false)
        compare(main.linkChanName, "NONE")
        compare(main.linkChanFrequency, 0)
        compare(main.linkTrafficChanNames, [])
        compare(main.linkSupportsQsyTraffic, false)
        compare(main.callActivity, false)
        compare(main.hangupInProgress, false)
        verify(!findChild(main, "callTimer").running)
    }

    function test_outbound_link_records_the_called_station() {
        main.aleSelfAddrs = ["K1AB"]
        main.dest_selcall_type = 4
        main.currentFreqVoicePermitted = true
        raise("linked", [linkStatus(7100000, "CH1"), 0, [], []])
        compare(bridgeSpy.count("operator_play"), 0)
        compare(bridgeSpy.count("setModeVoice"), 1)
        compare(main.linkCallAddress, "W1ME")
        compare(recordsOf("my")[0][15], false)
    }

    // The radio keys each burst of an exchange inside the link in DATA
    // mode: when the link comes up again after it, a link that permits
    // voice puts the radio back in VOICE, and the status bar follows the
    // radio's own report. Without voice, or on the operator's channel
    // audio, nothing is asked.
    function test_voice_comes_back_after_an_exchange_in_the_link_data() {
        return [
            { tag: "voice permitted", voice: true, channelAudio: false, asked: 2 },
            { tag: "no voice", voice: false, channelAudio: false, asked: 0 },
            { tag: "channel audio", voice: true, channelAudio: true, asked: 0 },
        ]
    }
    function test_voice_comes_back_after_an_exchange_in_the_link(data) {
        main.channelAudio = data.channelAudio
        main.currentFreqVoicePermitted = data.voice
        var button = findChild(findChild(main, "appWindow"), "voiceDataButton")
        raise("linked", [linkStatus(7100000, "CH1"), 0, [], []])
        raise("voiceModeChange", [data.asked > 0])
        raise("voiceModeChange", [false])
        compare(button.text, "DATA")
        raise("linked", [linkStatus(7100000, "CH1"), 0, [], []])
        compare(bridgeSpy.count("setModeVoice"), data.asked)
        if (data.asked > 0) {
            raise("voiceModeChange", [true])
            compare(button.text, "VOICE")
            raise("linked", [linkStatus(7100000, "CH1"), 0, [], []])
            compare(bridgeSpy.count("setModeVoice"), data.asked, "already in voice")
        }
    }

    function test_link_failed() {
        var popup = findChild(main, "userEventPopup")
        var timer = findChild(main, "userEventCloseTimer")
        var anycall = child("anycallDialog")
        raise("anycallLinking")
        tryCompare(anycall, "opened", true)
        main.isLinked = true
        main.sounding = true
        raise("linkFailed", [""])
        tryCompare(anycall, "visible", false)
        compare(main.isLinked, false)
        compare(main.sounding, false)
        verify(!popup.visible)
        raise("linkFailed", ["No answer from K1AB"])
        verify(popup.visible)
        compare(popup.text, "No answer from K1AB")
        verify(!timer.running)
        popup.close()
    }

    function test_user_event_message() {
        var popup = findChild(main, "userEventPopup")
        main.suppress_warnings = true
        raise("userEventMessage", ["Channel busy"])
        verify(!popup.visible)
        main.suppress_warnings = false
        raise("userEventMessage", ["Channel busy"])
        verify(popup.visible)
        compare(popup.text, "Channel busy")
        findChild(main, "userEventCloseTimer").triggered()
        verify(!popup.visible)
    }

    // A notice of several lines is shown whole: the pop-up is as tall as
    // its dialog, which lies inside it.
    function test_a_long_notice_is_shown_whole() {
        var popup = findChild(main, "userEventPopup")
        main.show_user_event("Position requested by K1ABC\nLocation query responses are off (Station "
                             + "settings).\nThird line\nFourth line\nFifth line", false)
        verify(popup.visible)
        var dialog = popup.dialog
        tryVerify(function() { return dialog.opened })
        // Not squeezed into the window (which cut its text), and inside it.
        tryVerify(function() { return dialog.height >= dialog.implicitHeight }, 2000,
                  "the dialog is squeezed into the window")
        verify(dialog.y >= 0 && dialog.y + dialog.height <= popup.height,
               "dialog at " + dialog.y + ", " + dialog.height + " high, in a window of " + popup.height)
        popup.close()
    }

    function test_lqa_exchange_only_logs() {
        raise("lqaExchange", [10, 11, 12, 13])
        verify(bridgeSpy.logged("Report Sent: 10 11"))
        verify(bridgeSpy.logged("Report Recvd: 12 13"))
        compare(bridgeSpy.names(), [])
    }

    function test_data_transfer_dialogs() {
        var tx = child("txTransferDialog")
        var failed = child("transferFailedDialog")
        raise("dtmTransferStatus", ["Sending block 1 of 3", false])
        tryCompare(tx, "opened", true)
        compare(tx.text, "Sending block 1 of 3")
        raise("dtmMessageAbort")
        tryCompare(tx, "visible", false)
        tryCompare(failed, "opened", true)
        compare(failed.title, "Sending Form failed")
        compare(failed.text, "From transfer failed.")
        failed.accept()
        raise("dtmMessageAbort")
        wait(50)
        verify(!failed.visible)
    }

    // ---- dialogs ----

    function test_dialog_buttons_data() {
        return [
            { tag: "channels busy", name: "channelsBusyDialog", title: "Channels Are Busy",
              text: "Try again later.", accept: true, calls: [["operator_play", ":/touch_tone_500hz.wav"]] },
            { tag: "assets released", name: "assetsDialog", title: "Assets Released",
              text: "Click OK to Reacquire", accept: true,
              calls: [["operator_play", ":/touch_tone_500hz.wav"], ["acquireAssets"]] },
            { tag: "link controller", name: "connectingDialog", title: "Link Controller",
              text: "Reconnecting...", accept: false, calls: [["closeCtrlConnection"]] },
            { tag: "identification", name: "cwIdDialog", title: "Identification", text: "Send CW ID?",
              accept: true, calls: [["operator_play", ":/touch_tone_500hz.wav"], ["send_cw", "W1AW", "ALE1", 20]] },
            { tag: "position sending", name: "positionSendingDialog", title: "Sending Station Position",
              text: "Sending in progress...", accept: false, calls: [["tx_abort"]] },
            { tag: "netcall", name: "netcallDialog", title: "NetCall Linking", text: "Please wait...",
              accept: false, calls: [["operator_play", ":/touch_tone_500hz.wav"], ["tx_abort"]] },
            { tag: "ics", name: "formReceivedDialog", title: "ICS 213 Received", text: "Received Form ICS 213",
              accept: true, calls: [] },
        ]
    }
    function test_dialog_buttons(data) {
        main.myCall = "W1AW"
        main.currentNetwork = "ALE1"
        main.acquiredAssets = false
        var dialog = child(data.name)
        dialog.open()
        tryCompare(dialog, "opened", true)
        compare(dialog.title, data.title)
        compare(dialog.text, data.text)
        bridgeSpy.clear()
        if (data.accept)
            dialog.accept()
        else
            dialog.reject()
        compare(bridgeSpy.calls(), data.calls.map(function(c) { return { name: c[0], args: c.slice(1) } }))
        if (data.name === "assetsDialog")
            compare(main.acquiredAssets, true)
    }

    function test_channel_test_text() {
        var dialog = child("channelTestDialog")
        dialog.stationName = "Base"
        dialog.stationAddress = "K1AB"
        dialog.stationNetwork = "ALE1"
        compare(dialog.text, "Updating LQA...\nFor Base/K1AB\non ALE1")
        dialog.open()
        tryCompare(dialog, "opened", true)
        raise("notInLink", [0])
        tryCompare(dialog, "visible", false)
    }

    function test_modem_speed_choice_is_stored() {
        var dialog = child("modemSpeedDialog")
        var button = findChild(main, "modemSpeedButton")
        compare(dialog.speeds, ["75S", "75L", "150S", "150L", "300S", "300L", "600S", "600L",
                                "1200S", "1200L", "2400S", "2400L"])
        // After a restart the button reads the stored speed.
        raise("settingsDbGetSetting", ["ms110aSpeedTx", "600L"])
        compare(button.text, "110A 600L")
        dialog.choose(dialog.speeds.indexOf("2400S"))
        compare(bridgeSpy.callsOf("modSetting"), [["ms110aSpeedTx", "2400S"]])
        compare(dialog.currentSpeed, "600L", "shown once the store kept it")
        raise("settingsDbModSetting", ["ms110aSpeedTx", "2400S", true, ""])
        compare(dialog.currentSpeed, "2400S")
        compare(button.text, "110A 2400S")
        // A refusal leaves the stored speed and says why.
        dialog.choose(dialog.speeds.indexOf("75S"))
        raise("settingsDbModSetting", ["ms110aSpeedTx", "75S", false, "disk I/O error"])
        compare(dialog.currentSpeed, "2400S")
        compare(child("statusLine").text, "ms110aSpeedTx was not stored: disk I/O error. The stored value is shown.")
    }

    // ---- refusals ----

    function test_refusals_reach_the_status_line_data() {
        return [
            { tag: "link controller", signal: "LinkControllerCtrlError", text: "Set command failed",
              shows: "The link controller did not take a change (Set command failed); it keeps its value until its next start." },
            { tag: "encoder", signal: "encoderError", text: "Encoder abort command failed",
              shows: "Modem: Encoder abort command failed" },
            { tag: "sound card", signal: "sinkError", text: "Sink command failed", shows: "Sound card: Sink command failed" },
            { tag: "link quality store", signal: "lqaDbError", text: "Get sorted LQA failed: database disk image is malformed",
              shows: "Link quality store: Get sorted LQA failed: database disk image is malformed" },
            { tag: "ALE nets store", signal: "aleNetDbError", text: "Modify net failed: attempt to write a readonly database",
              shows: "ALE nets store: Modify net failed: attempt to write a readonly database" },
            { tag: "settings store", signal: "settingsDbError", text: "Get setting failed",
              shows: "Settings store: Get setting failed" },
            { tag: "radio controller", signal: "radioControllerError", text: "Radio control command failed",
              shows: "Radio: Radio control command failed" },
            { tag: "addresses store", signal: "addressDbError", text: "DB change failed: UNIQUE constraint failed",
              shows: "Addresses store: DB change failed: UNIQUE constraint failed" },
            { tag: "channels store", signal: "channelDbError", text: "New channel failed: disk I/O error",
              shows: "Channels store: New channel failed: disk I/O error" },
            { tag: "networks store", signal: "networkDbError", text: "Modify network failed: database is locked",
              shows: "Networks store: Modify network failed: database is locked" },
        ]
    }
    function test_refusals_reach_the_status_line(data) {
        var line = child("statusLine")
        verify(!line.visible)
        raise(data.signal, [data.text])
        verify(line.visible)
        compare(line.text, data.shows)
        findChild(line, "statusClose").clicked()
        verify(!line.visible)
    }

    // A data server listener that cannot be set up refuses every client:
    // the window says so until the engine has set it up, and the end of
    // one failure takes off no other notice.
    function test_a_data_server_listener_failure_stays_until_it_is_set_up() {
        var line = child("statusLine")
        var failure = "control listener on port 63024 could not be set up (Address already in use), retrying"
        raise("modemServerListenFailed", [failure])
        verify(line.visible)
        compare(line.text, "Modem data server: " + failure)
        raise("modemServerListening", [failure])
        verify(!line.visible)

        raise("modemServerListenFailed", [failure])
        raise("encoderError", ["Encoder abort command failed"])
        raise("modemServerListening", [failure])
        verify(line.visible)
        compare(line.text, "Modem: Encoder abort command failed")
        findChild(line, "statusClose").clicked()
    }

    // The link controller's refusal stays on the status line until a
    // request made after it goes on the air or links; the exchange that
    // was under way does not take it off, nor a later request's success
    // another notice that replaced it.
    function test_a_refusal_goes_when_a_later_request_succeeds() {
        var line = child("statusLine")
        main.aleSelfAddrs = ["W1ME"]
        var refusal = "Link controller: Busy with another exchange, nothing sent."
        main.sendingCall = true
        raise("requestRefused", ["Busy with another exchange, nothing sent.", "K1AB"])
        compare(line.text, refusal)
        raise("callStatus", [callStatus("K9ZZ", "W1ME", "", 6)])
        raise("linked", [linkStatus(7100000, "CH1"), 0, [], []])
        compare(line.text, refusal, "the exchange under way")
        raise("notInLink", [7100000])
        main.sendingCall = true
        raise("callStatus", [callStatus("K1AB", "W1ME", "", 6)])
        verify(!line.visible)

        main.sendingCall = true
        raise("requestRefused", ["No channel chosen, nothing sent.", "K1AB"])
        main.sendingCall = true
        raise("linked", [linkStatus(7100000, "CH1"), 0, [], []])
        verify(!line.visible, "a later call linked")
        raise("notInLink", [7100000])

        raise("requestRefused", ["No channel chosen, nothing sent.", "K1AB"])
        raise("sinkError", ["Sink command failed"])
        main.sendingCall = true
        raise("linked", [linkStatus(7100000, "CH1"), 0, [], []])
        compare(line.text, "Sound card: Sink command failed")
    }

    function test_a_refused_setting_is_told_once_with_its_name_and_asked_again() {
        var line = child("statusLine")
        raise("settingsDbModSetting", ["pttMethod", "RTS", false, "attempt to write a readonly database"])
        raise("settingsDbError", ["Modify setting failed: attempt to write a readonly database"])
        compare(line.text, "pttMethod was not stored: attempt to write a readonly database. The stored value is shown.")
        // Every page that shows it follows the store's answer.
        compare(bridgeSpy.callsOf("getSetting"), [["pttMethod"]])
        // A store that gives no reason is said to have refused.
        raise("settingsDbModSetting", ["volume", "0.5", false, ""])
        compare(line.text, "volume was not stored: the settings store refused it. The stored value is shown.")
        // A kept change says nothing.
        line.clear()
        raise("settingsDbModSetting", ["volume", "0.5", true, ""])
        verify(!line.visible)
    }

    function test_a_stored_reporting_url_or_key_goes_to_the_link_controller() {
        raise("settingsDbModSetting", ["sharesReportingUrl", "https://x.example", true, ""])
        raise("settingsDbModSetting", ["sharesReportingKey", "k", true, ""])
        raise("settingsDbModSetting", ["sharesReportingKey", "refused", false, "disk full"])
        compare(bridgeSpy.callsOf("set_shares_report_url"), [["https://x.example"]])
        compare(bridgeSpy.callsOf("set_shares_report_key"), [["k"]])
    }

    function test_a_position_request_is_told() {
        var popup = findChild(main, "userEventPopup")
        main.gps_enable = false
        raise("locationRequest", ["1234"])
        verify(popup.visible)
        compare(popup.text, "Position requested by 1234\nLocation query responses are off (Station settings).")
        popup.close()
        main.gps_enable = true
        raise("locationRequest", ["K1ABC"])
        compare(popup.text, "Position requested by K1ABC\nThis station answers with its position.")
        popup.close()
    }

    function test_sounding_abort_in_scan_mode() {
        main.ale_sounding_dialog = true
        main.user_scan_mode = true
        main.sql = "S"
        raise("sounding")
        var dialog = child("soundingDialog")
        tryCompare(dialog, "opened", true)
        bridgeSpy.clear()
        dialog.reject()
        compare(bridgeSpy.names(), ["tx_abort", "changeSql", "setScan"])
        compare(bridgeSpy.callsOf("setScan"), [[false]])
        compare(main.user_scan_mode, false)
        compare(main.sql, "O")
        var aborted = child("soundingAbortedDialog")
        tryCompare(aborted, "opened", true)
        compare(aborted.title, "Sounding Aborted!")
        compare(aborted.text, "Aborted and exited scan mode.")
        aborted.accept()
    }

    function fillMessage(dialog) {
        dialog.callsign = "K1AB"
        dialog.selcall = "--"
        dialog.network = "ALE1"
        dialog.groupSize = 2
        dialog.lines = ["K1AB / 7100 kHz", "<i>hello</i>", "12:00:00"]
    }

    function test_received_message_open_data() {
        return [
            { tag: "while linked", linked: true, channel: "CH7", conversation: true, drawerClosed: true },
            // The messaging page's init opens the conversation either way.
            { tag: "while idle", linked: false, channel: "None", conversation: true, drawerClosed: false },
        ]
    }
    function test_received_message_open(data) {
        main.currentChannel = "CH7"
        main.isLinked = data.linked
        main.dest_selcall_type = 6
        var dialog = app.msg_dialog
        fillMessage(dialog)
        dialog.open()
        tryCompare(dialog, "opened", true)
        compare(dialog.contentItem.children[1].textFormat, Text.PlainText)
        dialog.accept()
        compare(main.selectedCallChannel, data.channel)
        compare(main.selectedCallAddress, "K1AB")
        compare(main.selectedCallNetwork, "ALE1")
        compare(main.isInConversation, data.conversation)
        compare(main.inCallGroupSize, 2)
        compare(main.missedCallsCount, 3)
        compare(recordsOf("my")[0], ["my", "updateStatus", 1])
        var page = findChild(main, "conversationPage")
        compare(page.address, "K1AB")
        tryVerify(function() { return findChild(main, "messageWindow").visible })
        findChild(main, "messageWindow").hide()
    }

    // The called station's last conversation type (dest) may differ from the
    // link's own kind: the hang-up follows the link.
    function test_received_message_close_data() {
        return [
            { tag: "not linked", linked: false, type: 6, dest: 6, cw: true, inProgress: false, calls: [] },
            { tag: "ale link", linked: true, type: 6, dest: 6, cw: true, inProgress: false, calls: ["send_hangup"] },
            { tag: "ale link after a selective conversation", linked: true, type: 6, dest: 4, cw: true,
              inProgress: false, calls: ["send_hangup"] },
            { tag: "aqc link", linked: true, type: 5, dest: 4, cw: true, inProgress: false, calls: ["send_hangup"] },
            { tag: "selective link", linked: true, type: 2, dest: 6, cw: true, inProgress: false, calls: ["send_cw_hup"] },
            { tag: "selective link without CW", linked: true, type: 2, dest: 6, cw: false, inProgress: false,
              calls: ["send_nocw_hup"] },
            { tag: "hang-up under way", linked: true, type: 2, dest: 2, cw: true, inProgress: true, calls: [] },
        ]
    }
    function test_received_message_close(data) {
        main.isLinked = data.linked
        main.linkCallType = data.linked ? data.type : 0
        main.dest_selcall_type = data.dest
        main.cwIdOnHangup = data.cw
        main.hangupInProgress = data.inProgress
        var dialog = app.msg_dialog
        fillMessage(dialog)
        dialog.open()
        tryCompare(dialog, "opened", true)
        bridgeSpy.clear()
        dialog.reject()
        compare(bridgeSpy.names().filter(function(n) { return n !== "operator_play" }), data.calls)
        compare(records, [["my", "updateStatus", 1]])
        compare(main.hangupInProgress, data.inProgress || data.calls.length > 0 && data.calls[0] !== "send_hangup")
    }

    // Inside a link the notice's second button ends the link and says so;
    // Escape (or a click beside it) never hangs up unannounced. Outside a
    // link it is a plain Close.
    function test_received_message_notice_says_when_it_hangs_up_data() {
        return [
            { tag: "linked", linked: true, button: "Hang Up", escapeCloses: false },
            { tag: "not linked", linked: false, button: "Close", escapeCloses: true },
        ]
    }
    function test_received_message_notice_says_when_it_hangs_up(data) {
        main.isLinked = data.linked
        main.linkCallType = data.linked ? 6 : 0
        var dialog = app.msg_dialog
        fillMessage(dialog)
        dialog.open()
        tryCompare(dialog, "opened", true)
        compare(dialog.standardButton(Dialog.Close).text, data.button)
        bridgeSpy.clear()
        bridgeSpy.keyClick(app, Qt.Key_Escape, Qt.NoModifier)
        wait(50)
        compare(bridgeSpy.names().filter(function(n) { return n.indexOf("send_") === 0 }), [])
        compare(main.isLinked, data.linked)
        compare(dialog.visible, !data.escapeCloses)
        if (!data.linked)
            return
        // The link going down meanwhile makes it a plain Close again.
        main.isLinked = false
        compare(dialog.standardButton(Dialog.Close).text, "Close")
        main.isLinked = true
        mouseClick(dialog.standardButton(Dialog.Close))
        compare(bridgeSpy.names().filter(function(n) { return n.indexOf("send_") === 0 }), ["send_hangup"])
        tryCompare(dialog, "visible", false)
    }

    // A reply from the received-message notice inside a link goes out as
    // the link's kind, even when the station's last conversation was of
    // another kind; outside a link it follows the message's network. A
    // CCIR 493-4 message is answered in its own dialect whatever link the
    // station is in: never as an ALE call to "1234".
    function test_received_message_reply_follows_the_link_data() {
        return [
            { tag: "ale link", linked: true, linkType: 6, dest: 4, net: "ALE1", expected: 6 },
            { tag: "aqc link", linked: true, linkType: 5, dest: 6, net: "ALE1", expected: 5 },
            { tag: "selective link", linked: true, linkType: 4, dest: 6, net: "CCIR1", expected: 4 },
            { tag: "not linked, network type", linked: false, linkType: 0, dest: 4, net: "ALE1", expected: 6 },
            { tag: "a page within an ALE link", linked: true, linkType: 6, dest: 6, net: "CCIR1", expected: 4 },
        ]
    }
    function test_received_message_reply_follows_the_link(data) {
        main.networkNames = ["ALE1", "CCIR1"]
        main.networkTypes = ["6", "4"]
        main.networkChannels = ["CH7", "CH7"]
        main.currentChannel = "CH7"
        main.isLinked = data.linked
        main.linkCallType = data.linkType
        main.dest_selcall_type = data.dest
        var dialog = app.msg_dialog
        fillMessage(dialog)
        dialog.network = data.net
        if (data.net === "CCIR1") {
            dialog.callsign = "--"
            dialog.selcall = "1234"
        }
        dialog.open()
        tryCompare(dialog, "opened", true)
        dialog.accept()
        var page = findChild(main, "conversationPage")
        compare(page.selcall_type, data.expected)
        compare(main.dest_selcall_type, data.expected)
        compare(main.selectedCallType, data.expected)
        verify(page.titleName().indexOf(data.expected > 4 ? "CCIR" : "(ALE)") < 0, page.titleName())
        findChild(main, "messageWindow").hide()
        if (!data.linked)
            return
        // The reply itself goes out as the link's kind, in the link.
        bridgeSpy.clear()
        findChild(page, "messageField").text = "QSL"
        page.doSend()
        var sent = bridgeSpy.names().filter(function(n) { return n.indexOf("send_") === 0 })
        compare(sent, [data.expected === 6 ? "send_ale_call" : data.expected === 5 ? "send_aqc_call" : "send_page"])
    }

    // An aborted link attempt leaves no clock behind: the next link starts at
    // 00:00.
    function test_call_clock_restarts_after_an_abort() {
        main.aleSelfAddrs = ["W1ME"]
        raise("linked", [linkStatus(7100000, "CH1"), 0, [], []])
        for (var i = 0; i < 5; i++)
            findChild(main, "callTimer").triggered()
        compare(main.calltime, "00:05")
        compare(main.linkCallType, 6)
        raise("linkFailed", ["Call aborted"])
        compare(main.linkCallType, 0)
        verify(!findChild(main, "callTimer").running)
        raise("linked", [linkStatus(7100000, "CH1"), 0, [], []])
        compare(main.calltime, "00:00")
        verify(findChild(main, "callTimer").running)
    }

    function test_position_received() {
        var dialog = findChild(app, "positionDialog")
        var alert = findChild(main, "selectiveMsgAlertTimer")
        dialog.mapUrl = ""
        dialog.emergency = false
        compare(dialog.title, "Location Message")
        alert.start()
        dialog.flashing = true
        dialog.open()
        tryCompare(dialog, "opened", true)
        dialog.accept()
        compare(urlSpy.opened(), [])
        verify(!alert.running)
        verify(!dialog.flashing)

        dialog.mapUrl = "https://maps.example.org/?q=45.5,-122.25"
        dialog.open()
        tryCompare(dialog, "opened", true)
        dialog.accept()
        compare(urlSpy.opened(), ["https://maps.example.org/?q=45.5,-122.25"])
    }

    function test_emergency_background_flashes() {
        var dialog = findChild(app, "positionDialog")
        var timer = dialog.flashTimer
        dialog.emergency = false
        dialog.flashing = true
        dialog.open()
        tryCompare(dialog, "opened", true)
        verify(!timer.running)
        compare(dialog.flashRed, false)
        dialog.emergency = true
        compare(dialog.title, "Emergency At Location")
        verify(timer.running)
        compare(timer.interval, 600)
        timer.triggered()
        compare(dialog.flashRed, true)
        timer.triggered()
        compare(dialog.flashRed, false)
        timer.triggered()
        dialog.reject()
        verify(!timer.running)
        compare(dialog.flashRed, false)
    }
}
