import QtQuick 2.12

// Applies the code plug held by `qdplug` to the running station, each store
// whole or not at all: the engine's settings, own addresses, channels,
// networks and ALE nets go as one request each (the engine stores each list
// in one transaction), the bands, the directory and the configuration store
// as one transaction each. What applies a value to the running station (the
// bridge's set_ calls, the main window's properties) follows once its store
// has taken it. The load has finished when every store has answered, or
// after answerTimeoutMs without an answer; `finished` says whether all of
// them took their part and names those that did not.
//
// The stores cannot take a code plug in one transaction together, so the
// order keeps every step consistent: what others name comes first (channels,
// then networks, which name channels; ALE nets and own addresses name
// networks). An overwrite first merges the named lists and replaces them
// whole only once nothing old names them any more, so no own address names a
// network that is missing, wherever the program is stopped. Until the load
// has finished it is recorded in the configuration store (pendingLoadKey):
// the next start tells the operator what was loaded and offers to load it
// again (UnfinishedCodePlugLoad.qml).
//
// Before anything is sent the plug is checked against the station as the
// window knows it (brokenNames): a load that would leave a name pointing at
// nothing (a network naming a channel that is gone, an own address or ALE
// net on a network that is gone) is refused with those names, and nothing
// is stored. A load that goes through is told with what the plug held and
// what it did not (summary).
QtObject {
    id: loader

    // Chosen before every file load; a web load keeps the last choice.
    property bool overwrite: false
    // Where the plug being applied came from (set by the page before
    // import_settings): a file's URL or a web address.
    property string sourceUrl: ""
    property bool fromWeb: false
    // The configuration-store row of a load under way:
    // { url, web, overwrite, parts: [store ...], loaded: [store ...] }.
    readonly property string pendingLoadKey: "codePlugLoadUnfinished"
    property var pendingLoad: null
    // How long the engine's stores are given to answer a load.
    property int answerTimeoutMs: 30000
    // The stores of the load under way that have not answered yet, and
    // those that refused their part (their names as the operator reads them).
    property var waitingFor: []
    property var refused: []
    // What applies the loaded settings once the settings store has them.
    property var applyStoredSettings: []
    // While import_settings sends: the stores answering at once do not end
    // the load before the others are asked.
    property bool sending: false

    signal finished(bool ok, string why)

    // What the operator is told of a load that went through: the parts the
    // plug held and, when it lacked some, those.
    property string summary: ""

    // The station's names as the window holds them.
    function stationNames() {
        return {
            "channels": channelNames, "networks": networkNames, "networkChannels": networkChannels,
            "addresses": aleSelfAddrs, "addressNetworks": aleSelfNetworks,
            "nets": aleNetNames, "netNetworks": aleNetNetworks
        }
    }
    // Why the plug read last must not be applied; "" when it may.
    function refusal() {
        return qdplug.brokenNames(stationNames(), overwrite)
    }
    function summaryOf(held, lacked) {
        var text = "Loaded: " + (held.length > 0 ? held.join(", ") : "nothing") + "."
        if (lacked.length === 0)
            return "Loaded Successfully\n" + text
        return text + "\nNot in the plug: " + lacked.join(", ") + "."
    }

    readonly property var storeNames: ({
        "settings": "settings", "addresses": "own addresses", "channels": "channels",
        "networks": "networks", "nets": "ALE nets", "bands": "bands",
        "directory": "directory", "config": "window settings"
    })

    property Timer answerTimer: Timer {
        objectName: "codePlugAnswerTimer"
        interval: loader.answerTimeoutMs
        onTriggered: loader.giveUp()
    }

    property Connections answers: Connections {
        target: backend_stub
        function onCodePlugStoreLoaded(store, ok) { loader.storeAnswered(String(store), ok) }
    }

    function onOff(value) { return value != 0 ? 1 : 0 }

    // ---- the settings and configuration rows of the loaded sections ----

    // plan: { settings: [name, value, ...], config: [[key, value] ...],
    //         applySettings: [fn ...], applyConfig: [fn ...] }
    function store(plan, name, value, apply) {
        plan.settings.push(name, String(value))
        if (apply)
            plan.applySettings.push(apply)
    }

    function planControls(plan) {
        const decay = qdplug.get_ale_lqa_decay()
        const lqaWindow = qdplug.get_ale_lqa_window()
        store(plan, "LQAWindow", lqaWindow)
        store(plan, "LQADecay", decay, function() { lqa_decay = decay; lqa_window = lqaWindow })

        const retries = qdplug.get_ale_retries()
        store(plan, "CallRetryCount", retries,
              function() { backend_stub.set_ale_call_retry_count(retries) })

        const soundings = qdplug.get_ale_soundings()
        store(plan, "EnableSounding", onOff(soundings),
              function() { backend_stub.set_sounding_enable(soundings) })

        const lbtMode = qdplug.get_cfg_lbt_mode()
        store(plan, "EnableLbt", onOff(lbtMode), function() { backend_stub.set_lbt_enable(lbtMode != 0) })

        const lbtPeriod = qdplug.get_cfg_lbt_period()
        store(plan, "LbtTimeout", lbtPeriod, function() { backend_stub.set_lbt_timeout(lbtPeriod * 1000) })

        const allCall = qdplug.get_ale_accept_all_call()
        store(plan, "EnableAllcall", allCall, function() { backend_stub.set_allcall_enable(allCall) })

        const anyCall = qdplug.get_ale_accept_any_call()
        store(plan, "EnableAnycall", anyCall, function() { backend_stub.set_anycall_enable(anyCall) })

        const gps = onOff(qdplug.get_cfg_respond_gps())
        store(plan, "gpsResponseEnabled", gps, function() { backend_stub.set_gps_enable(gps) })

        const linkTimeout = qdplug.get_cfg_in_call_timeout()
        store(plan, "LinkTimeout", linkTimeout,
              function() { backend_stub.set_ale_link_timeout(linkTimeout * 1000) })

        const wpm = qdplug.get_cfg_cw_id_speed()
        store(plan, "cwWordsPerMinute", wpm, function() { cwWpm = wpm })

        const preamble = qdplug.get_cfg_selcall_in_call_preamble()
        store(plan, "PreambleShort", preamble, function() { preamble_short = preamble * 1000 })

        const responseTimeout = qdplug.get_ale_call_response_timeout()
        store(plan, "CallResponseTimeout", responseTimeout,
              function() { backend_stub.set_ale_call_response_timeout(responseTimeout) })

        const ackTimeout = qdplug.get_ale_call_ack_timeout()
        store(plan, "CallAckTimeout", ackTimeout,
              function() { backend_stub.set_ale_call_ack_timeout(ackTimeout) })

        const arqTimeout = qdplug.get_aqc_arq_response_timeout()
        store(plan, "ArqResponseTimeout", arqTimeout,
              function() { backend_stub.set_aqc_arq_response_timeout(arqTimeout) })

        const arqRetries = qdplug.get_aqc_arq_retry_count()
        store(plan, "ArqRetryCount", arqRetries,
              function() { backend_stub.set_aqc_arq_retry_count(arqRetries) })

        const tune = qdplug.get_ale_tune_preamble()
        store(plan, "TxTunePreamble", tune, function() { backend_stub.set_tune_preamble(tune) })

        const silence = qdplug.get_ale_silence_preamble()
        store(plan, "SilencePreamble", silence, function() { backend_stub.set_silence_preamble(silence) })

        // Replaces what the soundings row stored.
        const sounding = onOff(qdplug.get_ale_global_enable_sounding())
        store(plan, "EnableSounding", sounding, function() { backend_stub.set_sounding_enable(sounding) })

        const hangup = qdplug.get_ale_sound_on_hangup()
        const hangupLength = qdplug.get_ale_sound_on_hangup_length()
        store(plan, "HangupSoundLength", hangupLength,
              function() { backend_stub.set_use_hangup_sound(hangup != 0, hangupLength * 1000) })
        store(plan, "UseHangupSound", onOff(hangup))

        const reporting = qdplug.get_cfg_reporting()
        store(plan, "reporting", onOff(reporting), function() { backend_stub.set_reporting(reporting != 0) })

        const call = qdplug.get_hflink_call()
        if (call !== "" && call !== "NOCALL")
            store(plan, "myHfLinkCall", call)

        const scThreshold = qdplug.get_cfg_call_detect_threshold()
        store(plan, "ScCallDetectThreshold", scThreshold,
              function() { backend_stub.set_selcall_call_detect_threshold(scThreshold) })

        const aleThreshold = qdplug.get_ale_call_threshold()
        store(plan, "AleCallDetectThreshold", aleThreshold,
              function() { backend_stub.set_call_detect_threshold(aleThreshold / 100.0) })

        const lqaExchange = qdplug.get_ale_lqa_exchange()
        store(plan, "AleLqaExchange", lqaExchange,
              function() { backend_stub.set_ale_lqa_exchange_enable(lqaExchange) })

        const address = qdplug.get_cfg_selcall_emergency_call_address()
        plan.config.push(["emergencyAddr", address])
        plan.applyConfig.push(function() { emergencyAddr = address })
    }

    // The first SHARES address and the first HFLink host; later entries of
    // the same name are not used. A host that is no host name or address
    // (with its port) would send the reports elsewhere: it is left out.
    function planUrls(plan) {
        const list = qdplug.getReportingUrlList()
        let sharesSeen = false
        let hfLinkSeen = false
        for (let i = 0; i + 1 < list.length; i += 2) {
            if (list[i] === "SHARES Reporting" && !sharesSeen) {
                sharesSeen = true
                const url = list[i + 1]
                store(plan, "sharesReportingUrl", url, function() { backend_stub.set_shares_report_url(url) })
            } else if (list[i] === "HFLink Reporting" && !hfLinkSeen) {
                hfLinkSeen = true
                const host = String(list[i + 1]).trim()
                if (backend_stub.reportHostUsable(host))
                    store(plan, "hfLinkReportHost", host)
                else
                    console.log("code plug: the HFLink report host is not a host name or address, left out")
            }
        }
    }

    function planKeys(plan) {
        const list = qdplug.getKeyList()
        for (let i = 0; i + 1 < list.length; i += 2) {
            if (list[i] === "SHARES Reporting") {
                const key = String(list[i + 1]).replace(/[\r\n]/g, "")
                store(plan, "sharesReportingKey", key, function() { backend_stub.set_shares_report_key(key) })
                return
            }
        }
    }

    function planRadio(plan) {
        const radioType = qdplug.get_radio_type()
        const ptt = qdplug.get_ale_ptt_method()
        const device = qdplug.get_cat_serial_device()
        const baud = qdplug.get_cat_serial_device_baud()
        const bits = qdplug.get_cat_serial_device_bits()
        const parity = qdplug.get_cat_serial_device_parity()
        const stopBits = qdplug.get_cat_serial_device_stopbits()
        const rtsCts = qdplug.get_cat_serial_device_rtscts()
        store(plan, "radioType", radioType, function() { backend_stub.changeCatControl(radioType) })
        store(plan, "pttMethod", ptt, function() { backend_stub.setPttControlType(ptt) })
        store(plan, "pttSerialDevice", qdplug.get_ptt_serial_device())
        store(plan, "catSerialDevice", device)
        store(plan, "catSerialDeviceBaud", baud)
        store(plan, "catSerialDeviceBits", bits)
        store(plan, "catSerialDeviceParity", parity)
        store(plan, "catSerialDeviceStopBits", stopBits)
        store(plan, "catSerialDeviceRtsCts", rtsCts, function() {
            backend_stub.changeCatSerialDevice(device, parseInt(baud), parseInt(bits), parseInt(parity),
                                               parseInt(stopBits), rtsCts == 1)
            backend_stub.openCat()
        })
    }

    function planAudio(plan) {
        store(plan, "audioInputDevice", qdplug.get_audio_input_device())
        store(plan, "audioOutputDevice", qdplug.get_audio_output_device())
        store(plan, "audioInputLevel", qdplug.get_audio_input_level())
        store(plan, "audioOutputLevel", qdplug.get_audio_output_level(),
              function() { backend_stub.stream_open_device() })
        const enabled = qdplug.get_operator_audio_enable()
        const channelAudio = qdplug.get_operator_channel_audio()
        const inputDevice = qdplug.get_operator_audio_input_device()
        const outputDevice = qdplug.get_operator_audio_output_device()
        const inputLevel = qdplug.get_operator_audio_input_level()
        const outputLevel = qdplug.get_operator_audio_output_level()
        plan.config.push(["SoundEffects", enabled ? 1 : 0], ["ChannelAudio", channelAudio ? 1 : 0],
                         ["UIAudioInputDevice", inputDevice], ["UIAudioInputLevel", inputLevel],
                         ["UIAudioOutputDevice", outputDevice], ["UIAudioOutputLevel", outputLevel])
        plan.applyConfig.push(function() {
            backend_stub.setChannelAudio(channelAudio)
            backend_stub.set_operator_input_device(inputDevice, 8000)
            backend_stub.set_operator_output_device(outputDevice, 8000)
            channelAudioVolume = Number(outputLevel)
            backend_stub.set_operator_channel_level(Number(outputLevel) / 100.0)
            backend_stub.set_operator_mic_level(Number(inputLevel) / 100.0)
            soundEffects = enabled ? true : false
            if (enabled)
                backend_stub.start_operator_audio()
            else
                backend_stub.stop_operator_audio()
        })
    }

    function planLocation(plan) {
        const grid = qdplug.get_operator_grid()
        const lat = qdplug.get_location_lat()
        const lon = qdplug.get_location_lon()
        store(plan, "GridSquare", grid)
        store(plan, "GpsLocationLat", Number(lat).toFixed(12))
        store(plan, "GpsLocationLon", Number(lon).toFixed(12), function() {
            operatorGrid = grid
            location_lat = lat
            location_lon = lon
            backend_stub.set_gps_location(lat, lon)
        })
    }

    // ---- the stores' answers ----

    function expect(store) {
        waitingFor = waitingFor.concat([store])
    }

    // A store of the user-interface side answers at once.
    function answeredHere(store, ok) {
        expect(store)
        storeAnswered(store, ok)
    }

    function storeAnswered(store, ok) {
        const at = waitingFor.indexOf(store)
        if (at < 0)
            return
        const rest = waitingFor.slice()
        rest.splice(at, 1)
        waitingFor = rest
        const name = storeNames[store] || store
        if (!ok) {
            if (refused.indexOf(name) < 0)
                refused = refused.concat([name])
        } else if (waitingFor.indexOf(store) < 0 && refused.indexOf(name) < 0) {
            // Its last pass: the store holds the plug's part.
            recordLoaded(store)
        }
        if (ok && store === "settings") {
            const apply = applyStoredSettings
            applyStoredSettings = []
            for (let i = 0; i < apply.length; i++)
                apply[i]()
        }
        if (waitingFor.length === 0 && !sending)
            finish()
    }

    function giveUp() {
        const silent = waitingFor.map(function(s) { return storeNames[s] || s })
        waitingFor = []
        applyStoredSettings = []
        finished(false, "No answer from the engine for: " + silent.join(", ") +
                        (refused.length > 0 ? "; not loaded (left as they were): " + refused.join(", ") : ""))
    }

    function finish() {
        answerTimer.stop()
        forgetPendingLoad()
        backend_stub.getAllAddresses()
        backend_stub.getChannels()
        backend_stub.getNetworks()
        backend_stub.getNets()
        backend_stub.getSetting("radioType")
        if (refused.length === 0)
            finished(true, "")
        else
            finished(false, "Not loaded (left as they were): " + refused.join(", "))
    }

    // ---- the record of a load under way ----

    function writePendingLoad() {
        try {
            configDb().transaction(function(tx) {
                tx.executeSql("REPLACE INTO SorvaneMessengerConfig VALUES(?, ?)",
                              [pendingLoadKey, JSON.stringify(pendingLoad)])
            })
        } catch (error) {
            console.log("code plug: the load under way could not be recorded: " + error)
        }
    }
    function beginPendingLoad(parts) {
        pendingLoad = { url: sourceUrl, web: fromWeb, overwrite: overwrite, parts: parts, loaded: [] }
        writePendingLoad()
    }
    function recordLoaded(store) {
        if (pendingLoad === null || pendingLoad.loaded.indexOf(store) >= 0)
            return
        pendingLoad.loaded.push(store)
        writePendingLoad()
    }
    function forgetPendingLoad() {
        pendingLoad = null
        try {
            configDb().transaction(function(tx) {
                tx.executeSql("DELETE FROM SorvaneMessengerConfig WHERE config_name = ?", [pendingLoadKey])
            })
        } catch (error) {
            console.log("code plug: the finished load could not be recorded: " + error)
        }
    }

    // ---- the load ----

    function storeConfig(plan) {
        if (plan.config.length === 0)
            return
        let stored = false
        try {
            configDb().transaction(function(tx) {
                for (let i = 0; i < plan.config.length; i++)
                    tx.executeSql("REPLACE INTO SorvaneMessengerConfig VALUES(?, ?)", plan.config[i])
            })
            stored = true
        } catch (error) {
            console.log("code plug: the configuration store refused it: " + error)
        }
        if (stored)
            for (let i = 0; i < plan.applyConfig.length; i++)
                plan.applyConfig[i]()
        answeredHere("config", stored)
    }

    function import_settings() {
        summary = summaryOf(qdplug.heldParts(), qdplug.lackedParts())
        suppress_warnings = true
        waitingFor = []
        refused = []
        sending = true
        answerTimer.restart()
        const plan = { settings: [], config: [], applySettings: [], applyConfig: [] }
        if (qdplug.loaded_controls())
            planControls(plan)
        if (qdplug.loaded_urls())
            planUrls(plan)
        if (qdplug.loaded_keys())
            planKeys(plan)
        if (qdplug.loaded_radio())
            planRadio(plan)
        if (qdplug.loaded_audio())
            planAudio(plan)
        if (qdplug.loaded_location())
            planLocation(plan)

        const channels = qdplug.loaded_channels()
        const networks = qdplug.loaded_networks()
        const nets = qdplug.loaded_ale_nets() && qdplug.loaded_ale_net_members()
        const addresses = qdplug.loaded_ale_self_addrs()
        const parts = []
        if (plan.settings.length > 0) parts.push("settings")
        if (channels) parts.push("channels")
        if (networks) parts.push("networks")
        if (nets) parts.push("nets")
        if (addresses) parts.push("addresses")
        if (qdplug.loaded_bands()) parts.push("bands")
        if (qdplug.loaded_directory()) parts.push("directory")
        if (plan.config.length > 0) parts.push("config")
        beginPendingLoad(parts)

        // Every engine request is on its way before any answer is looked at;
        // the engine takes them in this order.
        if (plan.settings.length > 0) {
            applyStoredSettings = plan.applySettings
            expect("settings")
            backend_stub.loadSettings(plan.settings)
        }
        const channelList = channels ? qdplug.getChannelList() : []
        const networkList = networks ? qdplug.getNetworkList() : []
        if (channels) {
            expect("channels")
            backend_stub.loadChannels(channelList, false)
        }
        if (networks) {
            expect("networks")
            backend_stub.loadNetworks(networkList, false)
        }
        if (nets) {
            expect("nets")
            backend_stub.loadNets(qdplug.getAleNetList(), overwrite)
        }
        if (addresses) {
            expect("addresses")
            backend_stub.loadAddresses(qdplug.getSelfAddressList(), overwrite)
        }
        // Nothing old names the old networks and channels any more.
        if (overwrite && networks) {
            expect("networks")
            backend_stub.loadNetworks(networkList, true)
        }
        if (overwrite && channels) {
            expect("channels")
            backend_stub.loadChannels(channelList, true)
        }
        // Bands are replaced whole, whatever `overwrite` says.
        if (qdplug.loaded_bands())
            answeredHere("bands", bandModel.loadBands(qdplug.getBandList()) === 0)
        if (qdplug.loaded_directory())
            answeredHere("directory", contactModel.loadContacts(qdplug.getAddressList(), overwrite) === 0)
        storeConfig(plan)
        sending = false
        if (waitingFor.length === 0)
            finish()
    }
}
