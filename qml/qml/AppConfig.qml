import QtQuick 2.12
import QtQuick.LocalStorage 2.0

// The configuration loading of the application window: at every opening of
// the engine link it asks the engine for its lists and the settings the
// interface mirrors, applies the preferences of the configuration store to
// the shared state and the bridge, and sets up the operator audio. The
// engine's setting replies come back one by one through load_config. A
// configuration store that cannot be read leaves the window on its
// defaults, initialised all the same, and says so (storeFailed).
QtObject {
    // The configuration store failed; `notice` is what the operator is told.
    signal storeFailed(string notice)

    // The engine settings the interface mirrors, asked in this order; the
    // 110A transmit speed last, for the radio page's speed button.
    readonly property var engineSettingKeys: [
        "myAddr", "myAddr6", "myCall", "cwWordsPerMinute", "cwIdOnHangup", "PreambleShort",
        "LQADecay", "LQAWindow", "reporting", "EnableSounding", "FilterShortAddrs", "radioAGC",
        "gpsResponseEnabled", "GpsLocationLat", "GpsLocationLon", "GridSquare", "volume",
        "fmSqlLevel", "dataModeBehavior", "radioType", "ms110aSpeedTx"
    ]

    // The keys of the configuration store that the window relies on, with
    // their defaults; a stored value always wins.
    readonly property var storeDefaults: [
        ["backendCtlUrl", ""], ["backendEvtUrl", ""], ["backendMicPubUrl", ""],
        ["backendRemote", 0], ["emergencyAddr", "0000"], ["emergencyChainEnable", 1],
        ["SoundEffects", 1], ["operatorName", "--"], ["operatorRig", "--"], ["operatorPower", "--"],
        ["operatorAntenna", "--"], ["operatorGrid", "--"], ["selectiveAlert", 10],
        ["msgAlert", 4], ["groupAlert", 5], ["qstAlert", 5], ["cqAlert", 0], ["emcommAlert", 6],
        ["messageHistory", 100], ["callHistoryCount", 100], ["logBufferLines", 4000],
        ["AleSoundingDialog", 0], ["AutoAddContacts", 1], ["UIAudioOutputDevice", "None"],
        ["UIAudioInputDevice", "None"], ["UIAudioOutputLevel", 50], ["UIAudioEffectsLevel", 50],
        ["UIAudioInputLevel", 50], ["UIAudioMuteDisabled", 0], ["ChannelAudio", 0],
        ["UIAudioDV", 0], ["UIAudioDVCrypto", 0], ["waterfallColor", 1],
        ["waterfallAnnotate", 1], ["waterfallSensitivity", 0.6], ["cPanelHidden", 0],
        ["useDarkMode", 0], ["UILeftButtonBar", 0], ["enableVersionManager", 1],
        ["recentsViewLogMySoundings", 0], ["missedCallBeepDuration", "5 min"],
        ["allcallLinkOption", 0], ["DisplayInboundCallView", 1],
        ["quickRadioChannelButton1Name", "None"], ["quickRadioChannelButton2Name", "None"],
        ["quickRadioChannelButton3Name", "None"], ["quickRadioChannelButton4Name", "None"],
        ["quickRadioChannelButton1Chan", "None"], ["quickRadioChannelButton2Chan", "None"],
        ["quickRadioChannelButton3Chan", "None"], ["quickRadioChannelButton4Chan", "None"]
    ]

    // A whole number read from a stored or received text; NaN when it is
    // none, so that the caller keeps what it has.
    function integerOf(value) {
        var n = parseInt(String(value), 10)
        return isFinite(n) ? n : NaN
    }
    function numberOf(value) {
        var text = String(value).trim()
        var n = text === "" ? NaN : Number(text)
        return isFinite(n) ? n : NaN
    }
    function isOn(value) { return integerOf(value) === 1 }
    function isNonZero(value) {
        var n = numberOf(value)
        return isFinite(n) && n !== 0
    }

    // "1 min" … "2 hrs" … "1 day" in seconds; NaN when the count is no number.
    function beepDurationSeconds(text) {
        var parts = String(text).trim().split(/\s+/)
        var count = numberOf(parts[0])
        if (!isFinite(count) || count < 0)
            return NaN
        var unit = parts.length > 1 ? parts[1] : ""
        if (unit === "min")
            return Math.round(count * 60)
        if (unit === "hrs")
            return Math.round(count * 3600)
        return Math.round(count * 86400)
    }

    function alertSound(index, current) {
        var i = integerOf(index)
        if (!isFinite(i) || i < 0 || i >= alertValues.length)
            return current
        return ":/" + alertValues[i]
    }

    function initConfigs() {
        build_version = backend_stub.getVersion()
        backend_stub.getAllAddresses()
        backend_stub.getChannels()
        backend_stub.getNetworks()
        backend_stub.getNets()
        for (var k = 0; k < engineSettingKeys.length; k++)
            backend_stub.getSetting(engineSettingKeys[k])
        console.log("getting radio caps")
        backend_stub.getRadioCaps()
        backend_stub.getChannel()
        try {
            openConfigDb().transaction(applyStore)
        } catch (error) {
            // What was applied before the failed statement gives way to the
            // defaults: the window runs, on its own defaults.
            console.log("configuration store failed: " + error.message)
            applyValues(defaultOf)
            storeFailed("The window's settings store could not be read (" + error.message
                        + "). The window runs on its own defaults; changes to its settings may "
                        + "not be kept until the program is started again.")
        }
        backend_stub.GetScanStatus()
    }

    // The default of a store key, "" for a key without one.
    function defaultOf(key) {
        for (var d = 0; d < storeDefaults.length; d++)
            if (storeDefaults[d][0] === key)
                return storeDefaults[d][1]
        return ""
    }

    function applyStore(tx) {
        tx.executeSql("CREATE TABLE IF NOT EXISTS SorvaneMessengerConfig(config_name TEXT UNIQUE, config_value INTEGER)")
        for (var d = 0; d < storeDefaults.length; d++)
            tx.executeSql("INSERT OR IGNORE INTO SorvaneMessengerConfig VALUES(?, ?)", storeDefaults[d])
        applyValues(function(key) {
            var rs = tx.executeSql("SELECT * FROM SorvaneMessengerConfig WHERE config_name = ?", [key])
            return rs.rows.length > 0 ? rs.rows.item(0).config_value : ""
        })
    }

    // Applies the store's values as `read` gives them.
    function applyValues(read) {
        function readInt(key, current) {
            var n = integerOf(read(key))
            return isFinite(n) ? n : current
        }

        displayInboundCallView = isNonZero(read("DisplayInboundCallView"))
        backend_stub.enableVersionManager(isOn(read("enableVersionManager")))
        recentsViewLogMySoundings = isNonZero(read("recentsViewLogMySoundings"))
        app_dark_mode = isOn(read("useDarkMode"))
        backend_stub.setUiModeDark(app_dark_mode)
        leftButtonBar = isOn(read("UILeftButtonBar"))
        soundEffects = isOn(read("SoundEffects"))
        channelAudio = isNonZero(read("ChannelAudio"))
        backend_stub.setChannelAudio(channelAudio)
        channelAudioDV = isNonZero(read("UIAudioDV"))
        backend_stub.setChannelAudioDV(channelAudioDV)
        channelAudioDVCrypto = isNonZero(read("UIAudioDVCrypto"))
        backend_stub.setChannelAudioDVCrypto(channelAudioDVCrypto)
        backend_stub.setWaterfallData(true)

        var output = String(read("UIAudioOutputDevice"))
        if (output !== "NO")
            backend_stub.set_operator_output_device(output, 8000)
        var input = String(read("UIAudioInputDevice"))
        if (input !== "NI")
            backend_stub.set_operator_input_device(input, 8000)

        channelAudioVolume = readInt("UIAudioOutputLevel", channelAudioVolume)
        backend_stub.set_operator_channel_level(channelAudioVolume / 100)
        operatorAudio.setChannelMuted(false)
        userMuteDisabled = isNonZero(read("UIAudioMuteDisabled"))
        if (userMuteDisabled)
            operatorAudio.applyMuteDisabled(true)
        backend_stub.set_operator_beep_level(readInt("UIAudioEffectsLevel", 50) / 100)
        backend_stub.set_operator_mic_level(readInt("UIAudioInputLevel", 50) / 100)

        backend_stub.stop_operator_audio()
        backend_stub.stream_close_device()
        backend_stub.stream_open_device()
        if (soundEffects)
            backend_stub.start_operator_audio()

        autoAddContacts = isNonZero(read("AutoAddContacts"))
        ale_sounding_dialog = isNonZero(read("AleSoundingDialog"))

        call_alert_selective_source = alertSound(read("selectiveAlert"), call_alert_selective_source)
        msg_alert_selective_source = alertSound(read("msgAlert"), msg_alert_selective_source)
        call_alert_group_source = alertSound(read("groupAlert"), call_alert_group_source)
        call_alert_qst_source = alertSound(read("qstAlert"), call_alert_qst_source)
        call_alert_cq_source = alertSound(read("cqAlert"), call_alert_cq_source)
        call_alert_emcomm_source = alertSound(read("emcommAlert"), call_alert_emcomm_source)

        operatorName = String(read("operatorName"))
        operatorRig = String(read("operatorRig"))
        operatorPower = String(read("operatorPower"))
        operatorAntenna = String(read("operatorAntenna"))
        emergencyChainEnable = isNonZero(read("emergencyChainEnable"))
        emergencyAddr = pad4(String(read("emergencyAddr")))

        callHistoryCount = readInt("callHistoryCount", callHistoryCount)
        messageHistoryCount = readInt("messageHistory", messageHistoryCount)
        gLogBufferLength = readInt("logBufferLines", gLogBufferLength)

        var beep = beepDurationSeconds(read("missedCallBeepDuration"))
        if (isFinite(beep)) {
            missedCallBeepDuration = beep
            console.log("missed call beep duration set to " + beep + " seconds")
        }

        quickRadioChannelButton1Name = String(read("quickRadioChannelButton1Name"))
        quickRadioChannelButton2Name = String(read("quickRadioChannelButton2Name"))
        quickRadioChannelButton3Name = String(read("quickRadioChannelButton3Name"))
        quickRadioChannelButton4Name = String(read("quickRadioChannelButton4Name"))
        quickRadioChannelButton1Chan = String(read("quickRadioChannelButton1Chan"))
        quickRadioChannelButton2Chan = String(read("quickRadioChannelButton2Chan"))
        quickRadioChannelButton3Chan = String(read("quickRadioChannelButton3Chan"))
        quickRadioChannelButton4Chan = String(read("quickRadioChannelButton4Chan"))

        initialized = true
    }

    // One engine setting reply. An empty value means the engine has none
    // stored: the property keeps what it has.
    function load_config(config_name, config_value) {
        if (config_value === undefined || config_value === null)
            return
        var value = String(config_value)
        if (value === "")
            return
        var n
        switch (String(config_name)) {
        case "myAddr": myAddr = value; break
        case "myAddr6": myAddr6 = value; break
        case "myCall": myCall = value; break
        case "cwWordsPerMinute":
            n = integerOf(value)
            if (isFinite(n)) cwWpm = n
            break
        case "cwIdOnHangup":
            n = integerOf(value)
            if (isFinite(n)) cwIdOnHangup = n !== 0
            break
        case "PreambleShort":
            n = integerOf(value)
            if (isFinite(n)) preamble_short = n * 1000
            break
        case "reporting":
            n = integerOf(value)
            if (isFinite(n)) backend_stub.set_reporting(n !== 0)
            break
        case "LQADecay":
            n = integerOf(value)
            if (isFinite(n)) lqa_decay = n
            break
        case "LQAWindow":
            n = integerOf(value)
            if (isFinite(n)) lqa_window = n
            break
        case "EnableSounding":
            n = integerOf(value)
            if (isFinite(n)) sound_enabled = n !== 0
            break
        case "radioAGC": agc = value; break
        case "GpsLocationLat":
            n = numberOf(value)
            if (isFinite(n)) location_lat = n
            break
        case "GpsLocationLon":
            n = numberOf(value)
            if (isFinite(n)) location_lon = n
            break
        case "GridSquare": operatorGrid = value; break
        case "gpsResponseEnabled":
            n = integerOf(value)
            if (isFinite(n)) gps_enable = n !== 0
            break
        case "volume":
            n = numberOf(value)
            if (isFinite(n)) currentVolume = Math.round(n * 100)
            break
        case "fmSqlLevel": fmSqlLevel = value; break
        case "dataModeBehavior":
            if (integerOf(value) === 1)
                callModeVoice = true
            break
        case "radioType":
            radioType = value.split("@")[0]
            console.log("*** radioType set to", radioType)
            break
        case "ms110aSpeedTx":
            console.log("ms110aSpeed =", value)
            modemSpeedDialog.showSpeed(value)
            break
        }
    }
}
