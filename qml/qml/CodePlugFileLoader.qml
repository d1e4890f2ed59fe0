import QtQuick 2.12

// Applies the code plug held by `qdplug` to the running station: the
// engine's settings and lists through the bridge, the directory and the
// bands through their models, the main window's properties and the
// configuration store. Each step takes effect as it runs.
QtObject {
    id: loader

    // Chosen before every file load; a web load keeps the last choice.
    property bool overwrite: false

    function onOff(value) { return value != 0 ? 1 : 0 }

    function import_controls() {
        var decay = qdplug.get_ale_lqa_decay()
        var window = qdplug.get_ale_lqa_window()
        lqa_decay = decay
        lqa_window = window
        backend_stub.modSetting("LQAWindow", window)
        backend_stub.modSetting("LQADecay", decay)

        var v = qdplug.get_ale_retries()
        backend_stub.set_ale_call_retry_count(v)
        backend_stub.modSetting("CallRetryCount", v)

        v = qdplug.get_ale_soundings()
        backend_stub.set_sounding_enable(v)
        backend_stub.modSetting("EnableSounding", onOff(v))

        v = qdplug.get_cfg_lbt_mode()
        backend_stub.set_lbt_enable(v != 0)
        backend_stub.modSetting("EnableLbt", onOff(v))

        v = qdplug.get_cfg_lbt_period()
        backend_stub.set_lbt_timeout(v * 1000)
        backend_stub.modSetting("LbtTimeout", v)

        v = qdplug.get_ale_accept_all_call()
        backend_stub.set_allcall_enable(v)
        backend_stub.modSetting("EnableAllcall", v)

        v = qdplug.get_ale_accept_any_call()
        backend_stub.set_anycall_enable(v)
        backend_stub.modSetting("EnableAnycall", v)

        v = onOff(qdplug.get_cfg_respond_gps())
        backend_stub.set_gps_enable(v)
        backend_stub.modSetting("gpsResponseEnabled", v)

        v = qdplug.get_cfg_in_call_timeout()
        backend_stub.set_ale_link_timeout(v * 1000)
        backend_stub.modSetting("LinkTimeout", v)

        v = qdplug.get_cfg_cw_id_speed()
        cwWpm = v
        backend_stub.modSetting("cwWordsPerMinute", v)

        v = qdplug.get_cfg_selcall_in_call_preamble()
        preamble_short = v * 1000
        backend_stub.modSetting("PreambleShort", v)

        v = qdplug.get_ale_call_response_timeout()
        backend_stub.set_ale_call_response_timeout(v)
        backend_stub.modSetting("CallResponseTimeout", v)

        v = qdplug.get_ale_call_ack_timeout()
        backend_stub.set_ale_call_ack_timeout(v)
        backend_stub.modSetting("CallAckTimeout", v)

        v = qdplug.get_aqc_arq_response_timeout()
        backend_stub.set_aqc_arq_response_timeout(v)
        backend_stub.modSetting("ArqResponseTimeout", v)

        v = qdplug.get_aqc_arq_retry_count()
        backend_stub.set_aqc_arq_retry_count(v)
        backend_stub.modSetting("ArqRetryCount", v)

        v = qdplug.get_ale_tune_preamble()
        backend_stub.set_tune_preamble(v)
        backend_stub.modSetting("TxTunePreamble", v)

        v = qdplug.get_ale_silence_preamble()
        backend_stub.set_silence_preamble(v)
        backend_stub.modSetting("SilencePreamble", v)

        // Replaces what the soundings row stored.
        v = onOff(qdplug.get_ale_global_enable_sounding())
        backend_stub.set_sounding_enable(v)
        backend_stub.modSetting("EnableSounding", v)

        var on = qdplug.get_ale_sound_on_hangup()
        var length = qdplug.get_ale_sound_on_hangup_length()
        backend_stub.set_use_hangup_sound(on != 0, length * 1000)
        backend_stub.modSetting("HangupSoundLength", length)
        backend_stub.modSetting("UseHangupSound", onOff(on))

        v = qdplug.get_cfg_reporting()
        backend_stub.set_reporting(v != 0)
        backend_stub.modSetting("reporting", onOff(v))

        var call = qdplug.get_hflink_call()
        if (call !== "" && call !== "NOCALL")
            backend_stub.modSetting("myHfLinkCall", call)

        v = qdplug.get_cfg_call_detect_threshold()
        backend_stub.set_selcall_call_detect_threshold(v)
        backend_stub.modSetting("ScCallDetectThreshold", v)

        v = qdplug.get_ale_call_threshold()
        backend_stub.set_call_detect_threshold(v / 100.0)
        backend_stub.modSetting("AleCallDetectThreshold", v)

        v = qdplug.get_ale_lqa_exchange()
        backend_stub.set_ale_lqa_exchange_enable(v)
        backend_stub.modSetting("AleLqaExchange", v)

        var address = qdplug.get_cfg_selcall_emergency_call_address()
        emergencyAddr = address
        configStore("emergencyAddr", address)
    }

    function import_channels() {
        if (overwrite)
            backend_stub.deleteChannels()
        var list = qdplug.getChannelList()
        for (var i = 0; i + 11 < list.length; i += 12) {
            var name = list[i + 1]
            if (!overwrite)
                backend_stub.deleteChannel(name)
            backend_stub.newChannel(name, Math.round(list[i]), list[i + 2], list[i + 4],
                                    list[i + 10], true, true, list[i + 11])
        }
    }

    function import_self_addresses() {
        var previous = aleSelfAddrs.slice()
        var previousNetworks = aleSelfNetworks.slice()
        var list = qdplug.getSelfAddressList()
        var loaded = []
        for (var pass = 0; pass < 2; pass++) {
            var primary = pass === 0
            for (var i = 0; i + 2 < list.length; i += 3) {
                if ((list[i + 2] == true) !== primary)
                    continue
                var a = String(list[i]).toUpperCase()
                backend_stub.modAddress(a, list[i + 1], a, list[i + 1], primary)
            }
        }
        for (var j = 0; j + 2 < list.length; j += 3)
            loaded.push(String(list[j]).toUpperCase())
        if (!overwrite)
            return
        // Compared in upper case, as the loaded addresses are stored.
        for (var k = 0; k < previous.length; k++) {
            var old = String(previous[k]).toUpperCase()
            if (loaded.indexOf(old) < 0)
                backend_stub.deleteAddress(old, previousNetworks[k])
        }
    }

    function import_networks() {
        if (overwrite)
            backend_stub.deleteNetworks()
        var list = qdplug.getNetworkList()
        for (var i = 0; i + 10 < list.length; i += 11) {
            var name = list[i]
            var scanning = list[i + 1] > 0
            var dwell = scanning ? list[i + 3] : 0
            if (!overwrite)
                backend_stub.deleteNetwork(name)
            if (backend_stub.newNetwork(name, dwell, list[i + 2], list[i + 4], list[i + 5],
                                        list[i + 6], list[i + 7], list[i + 8], list[i + 9],
                                        list[i + 10]) !== 0)
                console.log("Network already exists!")
        }
    }

    function import_ale_nets() {
        if (overwrite)
            backend_stub.deleteNets()
        var list = qdplug.getAleNetList()
        for (var i = 0; i + 5 < list.length; i += 6) {
            var name = list[i]
            var members = String(list[i + 5]).split(",")
            if (!overwrite)
                backend_stub.deleteNet(name)
            if (backend_stub.newNet(name, list[i + 1], list[i + 2], list[i + 3], list[i + 4],
                                    members.join(",")) !== 0)
                console.log("Adding ALE net failed!")
        }
    }

    function import_urls() {
        var list = qdplug.getReportingUrlList()
        for (var i = 0; i + 1 < list.length; i += 2) {
            if (list[i] === "SHARES Reporting") {
                backend_stub.modSetting("sharesReportingUrl", list[i + 1])
                backend_stub.set_shares_report_url(list[i + 1])
                return
            }
        }
    }

    function import_bands() {
        var names = bandModel.getNames()
        for (var i = 0; i < names.length; i++)
            bandModel.deleteBand(names[i])
        var list = qdplug.getBandList()
        for (var j = 0; j + 4 < list.length; j += 5)
            if (bandModel.newBand(list[j], list[j + 1], list[j + 2], list[j + 3], list[j + 4]) !== 0)
                console.log("Band already exists!")
    }

    function import_keys() {
        var list = qdplug.getKeyList()
        for (var i = 0; i + 1 < list.length; i += 2) {
            if (list[i] === "SHARES Reporting") {
                var key = String(list[i + 1]).replace(/[\r\n]/g, "")
                backend_stub.modSetting("sharesReportingKey", key)
                backend_stub.set_shares_report_key(key)
                return
            }
        }
    }

    function import_radio() {
        backend_stub.modSetting("radioType", qdplug.get_radio_type())
        backend_stub.changeCatControl(qdplug.get_radio_type())
        backend_stub.modSetting("pttMethod", qdplug.get_ale_ptt_method())
        backend_stub.setPttControlType(qdplug.get_ale_ptt_method())
        backend_stub.modSetting("pttSerialDevice", qdplug.get_ptt_serial_device())
        backend_stub.modSetting("catSerialDevice", qdplug.get_cat_serial_device())
        backend_stub.modSetting("catSerialDeviceBaud", qdplug.get_cat_serial_device_baud())
        backend_stub.modSetting("catSerialDeviceBits", qdplug.get_cat_serial_device_bits())
        backend_stub.modSetting("catSerialDeviceParity", qdplug.get_cat_serial_device_parity())
        backend_stub.modSetting("catSerialDeviceStopBits", qdplug.get_cat_serial_device_stopbits())
        backend_stub.modSetting("catSerialDeviceRtsCts", qdplug.get_cat_serial_device_rtscts())
        backend_stub.changeCatSerialDevice(qdplug.get_cat_serial_device(),
                                           parseInt(qdplug.get_cat_serial_device_baud()),
                                           parseInt(qdplug.get_cat_serial_device_bits()),
                                           parseInt(qdplug.get_cat_serial_device_parity()),
                                           parseInt(qdplug.get_cat_serial_device_stopbits()),
                                           qdplug.get_cat_serial_device_rtscts() == 1)
        backend_stub.openCat()
    }

    function import_audio() {
        backend_stub.modSetting("audioInputDevice", qdplug.get_audio_input_device())
        backend_stub.modSetting("audioOutputDevice", qdplug.get_audio_output_device())
        backend_stub.modSetting("audioInputLevel", qdplug.get_audio_input_level())
        backend_stub.modSetting("audioOutputLevel", qdplug.get_audio_output_level())
        backend_stub.stream_open_device()
        var enabled = qdplug.get_operator_audio_enable()
        var channelAudio = qdplug.get_operator_channel_audio()
        var inputDevice = qdplug.get_operator_audio_input_device()
        var outputDevice = qdplug.get_operator_audio_output_device()
        var inputLevel = qdplug.get_operator_audio_input_level()
        var outputLevel = qdplug.get_operator_audio_output_level()
        configDb().transaction(function(tx) {
            var store = function(key, value) {
                tx.executeSql("REPLACE INTO SorvaneMessengerConfig VALUES(?, ?)", [key, value])
            }
            store("SoundEffects", enabled ? 1 : 0)
            backend_stub.setChannelAudio(channelAudio)
            store("ChannelAudio", channelAudio ? 1 : 0)
            store("UIAudioInputDevice", inputDevice)
            store("UIAudioInputLevel", inputLevel)
            store("UIAudioOutputDevice", outputDevice)
            store("UIAudioOutputLevel", outputLevel)
            backend_stub.set_operator_input_device(inputDevice, 8000)
            backend_stub.set_operator_output_device(outputDevice, 8000)
            channelAudioVolume = Number(outputLevel)
            backend_stub.set_operator_channel_level(Number(outputLevel) / 100.0)
            backend_stub.set_operator_mic_level(Number(inputLevel) / 100.0)
            if (enabled) {
                soundEffects = true
                backend_stub.start_operator_audio()
            } else {
                soundEffects = false
                backend_stub.stop_operator_audio()
            }
        })
    }

    function import_directory() {
        if (overwrite)
            contactModel.deleteAll()
        var now = Math.floor(Date.now() / 1000)
        var list = qdplug.getAddressList()
        for (var i = 0; i + 4 < list.length; i += 5) {
            if (contactModel.newContact(String(list[i + 2]).toUpperCase(), list[i + 3], "", 0, 0, 0,
                                        now, list[i], list[i + 1], "--", "--", "--", "--", "--",
                                        "--", "--", "--", "--", list[i + 4] == true) === -1)
                console.log("Contact already exists...")
        }
    }

    function import_location() {
        operatorGrid = qdplug.get_operator_grid()
        location_lat = qdplug.get_location_lat()
        location_lon = qdplug.get_location_lon()
        backend_stub.modSetting("GridSquare", operatorGrid)
        backend_stub.modSetting("GpsLocationLat", Number(location_lat).toFixed(12))
        backend_stub.modSetting("GpsLocationLon", Number(location_lon).toFixed(12))
        backend_stub.set_gps_location(location_lat, location_lon)
    }

    function import_settings() {
        suppress_warnings = true
        configDb()
        if (qdplug.loaded_controls())
            import_controls()
        if (qdplug.loaded_channels())
            import_channels()
        if (qdplug.loaded_ale_self_addrs())
            import_self_addresses()
        if (qdplug.loaded_networks())
            import_networks()
        if (qdplug.loaded_ale_nets() && qdplug.loaded_ale_net_members())
            import_ale_nets()
        if (qdplug.loaded_urls())
            import_urls()
        if (qdplug.loaded_bands())
            import_bands()
        if (qdplug.loaded_keys())
            import_keys()
        if (qdplug.loaded_radio())
            import_radio()
        if (qdplug.loaded_audio())
            import_audio()
        if (qdplug.loaded_directory())
            import_directory()
        if (qdplug.loaded_location())
            import_location()
        backend_stub.getAllAddresses()
        backend_stub.getChannels()
        backend_stub.getNetworks()
        backend_stub.getNets()
        backend_stub.getSetting("radioType")
    }
}
