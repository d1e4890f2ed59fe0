import QtQuick 2.12

// Gathers the running station's configuration into `qdplug` and writes it
// with one of the four savers: the engine's settings (asked for when a save
// dialog opens, taken as their answers arrive), the main window's lists,
// the band and contact models and the configuration store.
Item {
    id: saver

    // The page shows the outcome: fail(text) or succeed().
    signal saveFailed(string error)
    signal saveSucceeded()

    readonly property var settingNames: [
        "CallRetryCount", "EnableLbt", "LbtTimeout", "LinkTimeout", "cwWordsPerMinute",
        "PreambleShort", "CallResponseTimeout", "CallAckTimeout", "ArqResponseTimeout",
        "ArqRetryCount", "TxTunePreamble", "VoxPreamble", "SilencePreamble", "EnableSounding",
        "UseHangupSound", "HangupSoundLength", "reporting", "sharesReportingKey",
        "sharesReportingUrl", "myHfLinkCall", "ScCallDetectThreshold", "AleCallDetectThreshold",
        "AleLqaExchange", "LQADecay", "LQAWindow", "EnableAnycall", "EnableAllcall", "radioType",
        "pttMethod", "pttSerialDevice", "catSerialDevice", "catSerialDeviceBaud",
        "catSerialDeviceBits", "catSerialDeviceParity", "catSerialDeviceStopBits",
        "catSerialDeviceRtsCts", "audioInputDevice", "audioOutputDevice", "audioInputLevel",
        "audioOutputLevel", "operatorAudioInputDevice", "operatorAudioOutputDevice",
        "operatorAudioInputLevel", "operatorAudioOutputLevel", "gpsResponseEnabled",
        "GpsLocationLat", "GpsLocationLon", "GridSquare", "hfLinkReportHost"
    ]

    // Setting name to the loader's setter of a whole number.
    readonly property var wholeNumberSetters: ({
        "CallRetryCount": "set_ale_retries",
        "EnableLbt": "set_cfg_lbt_mode",
        "LbtTimeout": "set_cfg_lbt_period",
        "LinkTimeout": "set_cfg_in_call_timeout",
        "cwWordsPerMinute": "set_cfg_cw_id_speed",
        "PreambleShort": "set_cfg_selcall_in_call_preamble",
        "CallResponseTimeout": "set_ale_call_response_timeout",
        "CallAckTimeout": "set_ale_call_ack_timeout",
        "ArqResponseTimeout": "set_aqc_arq_response_timeout",
        "ArqRetryCount": "set_aqc_arq_retry_count",
        "TxTunePreamble": "set_ale_tune_preamble",
        "VoxPreamble": "set_ale_vox_preamble",
        "SilencePreamble": "set_ale_silence_preamble",
        "EnableSounding": "set_ale_global_enable_sounding",
        "UseHangupSound": "set_ale_sound_on_hangup",
        "HangupSoundLength": "set_ale_sound_on_hangup_length",
        "reporting": "set_cfg_reporting",
        "AleCallDetectThreshold": "set_ale_call_threshold",
        "AleLqaExchange": "set_ale_lqa_exchange",
        "LQADecay": "set_ale_lqa_decay",
        "LQAWindow": "set_ale_lqa_window",
        "EnableAnycall": "set_ale_accept_any_call",
        "EnableAllcall": "set_ale_accept_all_call",
        "ScCallDetectThreshold": "set_cfg_call_detect_threshold",
        "gpsResponseEnabled": "set_cfg_respond_gps"
    })
    // Setting name to the loader's setter of a text.
    readonly property var textSetters: ({
        "myHfLinkCall": "set_hflink_call",
        "radioType": "set_radio_type",
        "pttMethod": "set_ale_ptt_method",
        "pttSerialDevice": "set_ptt_serial_device",
        "catSerialDevice": "set_cat_serial_device",
        "catSerialDeviceBaud": "set_cat_serial_device_baud",
        "catSerialDeviceBits": "set_cat_serial_device_bits",
        "catSerialDeviceParity": "set_cat_serial_device_parity",
        "catSerialDeviceStopBits": "set_cat_serial_device_stopbits",
        "catSerialDeviceRtsCts": "set_cat_serial_device_rtscts",
        "audioInputDevice": "set_audio_input_device",
        "audioOutputDevice": "set_audio_output_device",
        "audioInputLevel": "set_audio_input_level",
        "audioOutputLevel": "set_audio_output_level"
    })

    function reload_settings() {
        qdplug.clearLists()
        for (var i = 0; i < settingNames.length; i++)
            backend_stub.getSetting(settingNames[i])
    }

    function take_setting(name, value) {
        var text = value === undefined || value === null ? "" : String(value)
        if (wholeNumberSetters[name] !== undefined) {
            var number = parseInt(text, 10)
            qdplug[wholeNumberSetters[name]](isNaN(number) ? 0 : number)
        } else if (textSetters[name] !== undefined) {
            qdplug[textSetters[name]](text)
        } else if (name === "sharesReportingKey") {
            qdplug.addReportingKey("SHARES Reporting", text)
        } else if (name === "sharesReportingUrl") {
            qdplug.addReportingUrl("SHARES Reporting", text)
        } else if (name === "hfLinkReportHost") {
            // Beside the SHARES address; a station without a host writes none.
            if (backend_stub.reportHostUsable(text))
                qdplug.addReportingUrl("HFLink Reporting", text)
        } else if (name === "GpsLocationLat") {
            if (parseFloat(text) !== 0.0)
                qdplug.set_location_lat(location_lat)
        } else if (name === "GpsLocationLon") {
            var lon = parseFloat(text)
            if (lon !== 0.0 && isFinite(lon))
                qdplug.set_location_lon(lon)
        } else if (name === "GridSquare") {
            qdplug.set_operator_grid(operatorGrid)
        }
    }

    function save_ui_settings() {
        configDb().transaction(function(tx) {
            var read = function(key) {
                var rs = tx.executeSql("SELECT * FROM SorvaneMessengerConfig WHERE config_name = ?", [key])
                return rs.rows.length > 0 ? rs.rows.item(0).config_value : undefined
            }
            var emergency = read("emergencyAddr")
            emergency = emergency === undefined || emergency === null ? "" : String(emergency)
            while (emergency.length < 4)
                emergency = "0" + emergency
            qdplug.set_cfg_selcall_emergency_call_address(emergency)
            qdplug.set_operator_audio_enable(read("SoundEffects") === 1)
            qdplug.set_operator_channel_audio(read("ChannelAudio") ? true : false)
            qdplug.set_operator_audio_output_device(String(read("UIAudioOutputDevice")))
            qdplug.set_operator_audio_output_level(String(read("UIAudioOutputLevel")))
            qdplug.set_operator_audio_input_device(String(read("UIAudioInputDevice")))
            qdplug.set_operator_audio_input_level(String(read("UIAudioInputLevel")))
        })
    }

    function fill_networks() {
        qdplug.clearNetworks()
        for (var i = 0; i < networkNames.length; i++)
            qdplug.addNetwork([networkNames[i], networkDwells[i], networkTypes[i], networkSounds[i],
                               networkPreambles[i], networkReports[i], networkVoices[i],
                               networkTxs[i], networkFilterShortAddrs[i], networkChannels[i]])
    }
    function fill_channels() {
        qdplug.setChannelList(channelNames, channelFrequencies, channelModes, channelScans,
                              channelTxs, channelBandRxEnables, channelBandTxEnables,
                              channelTraffics)
    }
    function fill_bands() { qdplug.setBandList(bandModel.getBands()) }
    function fill_directory() { qdplug.setAddressList(contactModel.getContacts()) }
    function fill_ale_nets() {
        qdplug.clearAleNets()
        for (var i = 0; i < aleNetNames.length; i++)
            qdplug.addAleNet([aleNetNames[i], aleNetAddresses[i], aleNetNetworks[i], aleNetLinks[i],
                              aleNetResponses[i], aleNetMembers[i]])
    }
    function fill_self_addresses() {
        qdplug.setSelfAddressList(aleSelfAddrs, aleSelfNetworks, aleSelfPrimaries)
    }

    function finish(result) {
        if (result !== 0) {
            console.log(qdplug.get_errorString())
            saveFailed(qdplug.get_errorString())
        } else {
            saveSucceeded()
        }
    }

    function save_all(path) {
        save_ui_settings()
        fill_networks()
        fill_channels()
        fill_bands()
        fill_directory()
        fill_ale_nets()
        fill_self_addresses()
        finish(qdplug.saveCodePlug(path))
    }
    function save_station(path) {
        save_ui_settings()
        fill_bands()
        fill_self_addresses()
        finish(qdplug.saveCodePlugStation(path))
    }
    // The bands too: the system file holds them.
    function save_system(path) {
        save_ui_settings()
        fill_networks()
        fill_channels()
        fill_bands()
        fill_ale_nets()
        finish(qdplug.saveCodePlugSystem(path))
    }
    function save_directory(path) {
        save_ui_settings()
        fill_directory()
        finish(qdplug.saveCodePlugDirectory(path))
    }

    Connections {
        target: backend_stub
        function onSettingsDbGetSetting(config_name, config_value) {
            saver.take_setting(String(config_name), config_value)
        }
    }
}
