import QtQuick 2.12
import QtTest 1.2

// The configuration loading of the application window: the requests and
// store steps of initConfigs, the stored preferences, and the engine's
// setting replies through load_config.
TestCase {
    id: test
    name: "AppConfig"
    when: windowShown

    property var main: null
    property var app: null

    // The 110A transmit speed too, for the radio page's speed button.
    readonly property var engineKeys: [
        "myAddr", "myAddr6", "myCall", "cwWordsPerMinute", "cwIdOnHangup", "PreambleShort",
        "LQADecay", "LQAWindow", "reporting", "EnableSounding", "FilterShortAddrs", "radioAGC",
        "gpsResponseEnabled", "GpsLocationLat", "GpsLocationLon", "GridSquare", "volume",
        "fmSqlLevel", "dataModeBehavior", "radioType", "ms110aSpeedTx"
    ]

    function init() {
        bridgeSpy.clear()
        bridgeSpy.answer("fullScreen", false)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        app = findChild(main, "appWindow")
        verify(app !== null)
        // The start-up opens the link first; these tests call the loading
        // themselves.
        tryVerify(function() { return bridgeSpy.count("openCtrlConnection") > 0 }, 5000)
        emptyStore()
        bridgeSpy.clear()
        bridgeSpy.clearMessages()
    }
    function cleanup() {
        main.destroy()
        main = null
        app = null
    }
    function emptyStore() {
        main.configDb().transaction(function(tx) {
            tx.executeSql("DELETE FROM SorvaneMessengerConfig")
        })
    }

    // A settings store that cannot be read (here a statement it refuses):
    // the window is initialised on its own defaults and says so.
    function test_a_damaged_settings_store_leaves_the_window_initialised_on_its_defaults() {
        main.openConfigDb().transaction(function(tx) {
            tx.executeSql("DROP TABLE SorvaneMessengerConfig")
            tx.executeSql("CREATE VIEW SorvaneMessengerConfig AS SELECT 'useDarkMode' AS config_name, 1 AS config_value")
        })
        try {
            main.initialized = false
            main.app_dark_mode = true
            app.initConfigs()
            verify(main.initialized)
            compare(main.app_dark_mode, false, "the default, not the store's")
            compare(main.emergencyAddr, "0000")
            compare(bridgeSpy.names().slice(-1), ["GetScanStatus"])
            var notices = findChild(main, "storeNotices")
            tryVerify(function() { return notices.opened })
            verify(notices.text.indexOf("The window's settings store could not be read (") === 0, notices.text)
            verify(notices.text.indexOf("The window runs on its own defaults") > 0, notices.text)
        } finally {
            main.openConfigDb().transaction(function(tx) {
                tx.executeSql("DROP VIEW SorvaneMessengerConfig")
            })
            main.configDb()
        }
    }

    function test_init_configs_on_an_empty_store() {
        bridgeSpy.answer("getVersion", "ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64)")
        app.initConfigs()
        var expected = ["getVersion", "getAllAddresses", "getChannels", "getNetworks", "getNets"]
        for (var i = 0; i < engineKeys.length; i++)
            expected.push("getSetting")
        expected = expected.concat([
            "getRadioCaps", "getChannel", "enableVersionManager", "setUiModeDark",
            "setChannelAudio", "setChannelAudioDV", "setChannelAudioDVCrypto", "setWaterfallData",
            "set_operator_output_device", "set_operator_input_device",
            "set_operator_channel_level", "set_operator_channel_mute", "set_operator_beep_level",
            "set_operator_mic_level", "stop_operator_audio", "stream_close_device",
            "stream_open_device", "start_operator_audio", "GetScanStatus"])
        compare(bridgeSpy.names(), expected)
        compare(bridgeSpy.callsOf("getSetting").map(function(a) { return a[0] }), engineKeys)
        compare(bridgeSpy.callsOf("enableVersionManager"), [[true]])
        compare(bridgeSpy.callsOf("setUiModeDark"), [[false]])
        compare(bridgeSpy.callsOf("setChannelAudio"), [[false]])
        compare(bridgeSpy.callsOf("setWaterfallData"), [[true]])
        compare(bridgeSpy.callsOf("set_operator_output_device"), [["None", 8000]])
        compare(bridgeSpy.callsOf("set_operator_input_device"), [["None", 8000]])
        compare(bridgeSpy.callsOf("set_operator_channel_level"), [[0.5]])
        compare(bridgeSpy.callsOf("set_operator_channel_mute"), [[false]])
        compare(bridgeSpy.callsOf("set_operator_beep_level"), [[0.5]])
        compare(bridgeSpy.callsOf("set_operator_mic_level"), [[0.5]])
        verify(bridgeSpy.logged("getting radio caps"))
        verify(bridgeSpy.logged("missed call beep duration set to 300 seconds"))

        compare(main.build_version, "ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64)")
        compare(app.title, "ULMAR ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64)")
        compare(main.app_dark_mode, false)
        compare(main.leftButtonBar, false)
        compare(main.channelAudio, false)
        compare(main.soundEffects, true)
        compare(main.missedCallBeepDuration, 300)
        compare(main.channelAudioVolume, 50)
        compare(main.emergencyAddr, "0000")
        compare(main.callHistoryCount, 100)
        compare(main.gLogBufferLength, 4000)
        compare(main.ale_sounding_dialog, false)
        compare(main.initialized, true)
        compare(main.call_alert_selective_source, ":/beep5_1750hz_100ms.wav")
        compare(main.call_alert_cq_source, ":/CQ_450Hz_chirp_3a.wav")
        compare(main.call_alert_emcomm_source, ":/ZV_Ringer_Bell_1a.wav")
        compare(main.quickRadioChannelButton4Chan, "None")
        // Every default is in the store now.
        compare(String(main.configRead("missedCallBeepDuration")), "5 min")
        compare(Number(main.configRead("logBufferLines")), 4000)
        compare(String(main.configRead("quickRadioChannelButton3Name")), "None")
    }

    function test_stored_values_data() {
        return [
            { tag: "dark mode", store: { useDarkMode: 1 },
              calls: { setUiModeDark: [[true]] }, props: { app_dark_mode: true } },
            { tag: "dark mode only for 1", store: { useDarkMode: 2 },
              calls: { setUiModeDark: [[false]] }, props: { app_dark_mode: false } },
            { tag: "output device kept", store: { UIAudioOutputDevice: "NO" },
              calls: { set_operator_output_device: [] } },
            { tag: "input device kept", store: { UIAudioInputDevice: "NI", UIAudioOutputDevice: "Speakers" },
              calls: { set_operator_input_device: [], set_operator_output_device: [["Speakers", 8000]] } },
            { tag: "mute disabled with channel audio",
              store: { UIAudioMuteDisabled: 1, ChannelAudio: 1 },
              calls: { setMuteDisabled: [[true]], changeSql: [["O"]],
                       set_operator_channel_mute: [[false], [false]], setChannelAudio: [[true]] },
              props: { sql: "O", userMuteDisabled: true, channelAudio: true } },
            { tag: "sound effects off", store: { SoundEffects: 0 },
              calls: { start_operator_audio: [] }, props: { soundEffects: false } },
            { tag: "levels", store: { UIAudioOutputLevel: 80, UIAudioEffectsLevel: 20, UIAudioInputLevel: 100 },
              calls: { set_operator_channel_level: [[0.8]], set_operator_beep_level: [[0.2]],
                       set_operator_mic_level: [[1]] },
              props: { channelAudioVolume: 80 } },
            { tag: "emergency address padded", store: { emergencyAddr: "7" }, props: { emergencyAddr: "0007" } },
            { tag: "2 hrs", store: { missedCallBeepDuration: "2 hrs", callHistoryCount: 42 },
              props: { missedCallBeepDuration: 7200, callHistoryCount: 42, initialized: true } },
            { tag: "1 day", store: { missedCallBeepDuration: "1 day" }, props: { missedCallBeepDuration: 86400 } },
            { tag: "30 min", store: { missedCallBeepDuration: "30 min" }, props: { missedCallBeepDuration: 1800 } },
            { tag: "beep count not a number", store: { missedCallBeepDuration: "soon min" },
              props: { missedCallBeepDuration: 300, initialized: true } },
            { tag: "alert index out of range", store: { selectiveAlert: 99, cqAlert: 2 },
              props: { call_alert_selective_source: "", call_alert_cq_source: ":/ZV_R_morse_1a.wav" } },
            { tag: "left tab bar and quick channel",
              store: { UILeftButtonBar: 1, quickRadioChannelButton2Chan: "14070 USB" },
              props: { leftButtonBar: true, quickRadioChannelButton2Chan: "14070 USB" } },
            { tag: "history count not a number", store: { callHistoryCount: "many" },
              props: { callHistoryCount: 100 } },
        ]
    }
    function test_stored_values(data) {
        for (var key in data.store)
            main.configStore(key, data.store[key])
        app.initConfigs()
        for (var name in data.calls)
            compare(bridgeSpy.callsOf(name), data.calls[name], name)
        for (var prop in data.props)
            compare(main[prop], data.props[prop], prop)
        compare(bridgeSpy.names()[bridgeSpy.names().length - 1], "GetScanStatus")
    }

    function test_setting_replies_data() {
        return [
            { tag: "preamble", key: "PreambleShort", value: "2", prop: "preamble_short", expect: 2000 },
            { tag: "radio type", key: "radioType", value: "None@FF", prop: "radioType", expect: "None",
              log: "*** radioType set to None" },
            { tag: "volume", key: "volume", value: "0.25", prop: "currentVolume", expect: 25 },
            { tag: "voice behaviour", key: "dataModeBehavior", value: "1", prop: "callModeVoice", expect: true },
            { tag: "other behaviour", key: "dataModeBehavior", value: "2", prop: "callModeVoice", expect: false },
            { tag: "cw id off", key: "cwIdOnHangup", value: "0", prop: "cwIdOnHangup", expect: false },
            { tag: "empty call sign", key: "myCall", value: "", prop: "myCall", expect: "NOCALL" },
            { tag: "call sign", key: "myCall", value: "W1AW", prop: "myCall", expect: "W1AW" },
            { tag: "cw speed", key: "cwWordsPerMinute", value: "25", prop: "cwWpm", expect: 25 },
            { tag: "cw speed not a number", key: "cwWordsPerMinute", value: "fast", prop: "cwWpm", expect: 20 },
            { tag: "latitude", key: "GpsLocationLat", value: "45.5", prop: "location_lat", expect: 45.5 },
            { tag: "latitude not a number", key: "GpsLocationLat", value: "north", prop: "location_lat", expect: 0 },
            { tag: "grid", key: "GridSquare", value: "FN31", prop: "operatorGrid", expect: "FN31" },
            { tag: "gps", key: "gpsResponseEnabled", value: "1", prop: "gps_enable", expect: true },
            { tag: "lqa decay", key: "LQADecay", value: "3", prop: "lqa_decay", expect: 3 },
            { tag: "sounding", key: "EnableSounding", value: "1", prop: "sound_enabled", expect: true },
            { tag: "agc", key: "radioAGC", value: "SLOW", prop: "agc", expect: "SLOW" },
            { tag: "unknown key", key: "nossModemServerPort", value: "63023", prop: "myCall", expect: "NOCALL" },
        ]
    }
    function test_setting_replies(data) {
        verify(bridgeSpy.raise("settingsDbGetSetting", [data.key, data.value]))
        compare(main[data.prop], data.expect)
        if (data.log)
            verify(bridgeSpy.logged(data.log))
    }

    function test_reporting_reply_reaches_the_bridge() {
        verify(bridgeSpy.raise("settingsDbGetSetting", ["reporting", "1"]))
        verify(bridgeSpy.raise("settingsDbGetSetting", ["reporting", "0"]))
        compare(bridgeSpy.callsOf("set_reporting"), [[true], [false]])
    }

    function test_modem_speed_reply_selects_the_speed_without_storing_it() {
        var dialog = findChild(app, "modemSpeedDialog")
        verify(bridgeSpy.raise("settingsDbGetSetting", ["ms110aSpeedTx", "1200S"]))
        compare(dialog.currentSpeed, "1200S")
        verify(bridgeSpy.logged("ms110aSpeed = 1200S"))
        compare(bridgeSpy.count("modSetting"), 0)
        verify(bridgeSpy.raise("settingsDbGetSetting", ["ms110aSpeedTx", "9600X"]))
        compare(dialog.currentSpeed, "1200S")
    }
}
