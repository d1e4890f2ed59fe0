import QtQuick 2.12
import "message_request.js" as Requests

// The application window's handlers of the engine's events: the radio, the
// transmitter, the sound card, the position, the database lists the whole
// interface mirrors, and the calls, links and transfers. They keep the
// shared state in step, drive the status-bar indicators and the window's
// dialogs and record calls in the activity models. What the engine or a
// store refuses goes on the window's status line with the engine's words.
Item {
    visible: false

    // Where calls are recorded; the window's models unless a test gives
    // others.
    property var activityRecords: allActivityModel
    property var stationRecords: newStationsModel
    property var callRecords: myCallsModel

    readonly property string linkBeep: ":/beep2_2khz_100ms.wav"

    // An empty text gives an empty list, not one empty entry.
    function splitList(text) {
        var s = text === undefined || text === null ? "" : String(text)
        return s === "" ? [] : s.split(",")
    }
    function listOf(value) {
        return value === undefined || value === null ? [] : value
    }

    // The bridge's signal begins with a capital letter, which no QML
    // handler name can reach: it is connected here.
    function linkControllerRefused(errorstr) {
        show_status("The link controller did not take a change (" + errorstr
                    + "); it keeps its value until its next start.")
    }
    Component.onCompleted: backend_stub.LinkControllerCtrlError.connect(linkControllerRefused)
    Component.onDestruction: backend_stub.LinkControllerCtrlError.disconnect(linkControllerRefused)

    function isOwnAddress(address) {
        return aleSelfAddrs.indexOf(address) >= 0 || address === myAddr || address === myAddr6
    }
    function isContact(address) {
        var entry = contactModel.findContact(address)
        return entry !== undefined && entry !== null && entry.length > 0
    }

    function clearCallActivity() {
        callInProgress = false
        testInProgress = false
        sendingCall = false
        endingCall = false
        inComingCall = false
    }

    // ---- radio ----

    function radioCapsReceived(caps) {
        caps = listOf(caps)
        var modes = splitList(caps[0])
        var levels = splitList(caps[1])
        radioCapVolumeCtrl = caps[2] === true
        radioCapNetworkSelect = caps[3] === true
        radioCapModes = modes
        radioCapAgcLevels = levels
        console.log("radio caps: modes [" + modes + "] agc [" + levels + "] volume "
                    + radioCapVolumeCtrl + " network select " + radioCapNetworkSelect)
        if (levels.length > 0) {
            if (agc !== "" && agc !== "None") {
                var i = levels.indexOf(agc)
                if (i >= 0)
                    agcIdx = i
            } else {
                agc = levels[0]
                agcIdx = 0
            }
        } else {
            agc = ""
        }
    }

    readonly property var digitDivisors: [100000000000, 10000000000, 1000000000, 100000000,
                                          10000000, 1000000, 100000, 10000, 1000, 100, 10]

    function channelReceived(chname, netname, chmode, frequency, voice) {
        currentChannel = chname
        mode = chmode
        if (radioCapModes.length > 0) {
            var i = radioCapModes.indexOf(chmode)
            if (i >= 0)
                modeIdx = i
            else
                console.log("mode not found in known cap modes!")
        }
        currentNetwork = netname
        currentFreqVoicePermitted = voice
        currentFreq = frequency
        // A frequency that is no count of hertz shows as zeros.
        var f = isFinite(frequency) && frequency >= 0 ? frequency : 0
        var digits = []
        for (var d = 0; d < digitDivisors.length; d++)
            digits.push(Math.floor(f / digitDivisors[d]) % 10)
        currentGhz100 = digits[0]
        currentGhz10 = digits[1]
        currentGhz1 = digits[2]
        currentMhz100 = digits[3]
        currentMhz10 = digits[4]
        currentMhz1 = digits[5]
        currentKhz100 = digits[6]
        currentKhz10 = digits[7]
        currentKhz1 = digits[8]
        currentKhz01 = digits[9]
        currentKhz001 = digits[10]
    }

    function squelchReceived(squelch) {
        sql = squelch
        if (squelch === "S") {
            if (!userMuteDisabled) {
                volumeMuted = true
                if (channelAudio)
                    backend_stub.set_operator_channel_mute(true)
            }
        } else {
            volumeMuted = false
            if (channelAudio)
                operatorAudio.unmuteChannel()
        }
    }

    // ---- database lists ----

    function channelsReceived(names, frequencies, modes, scans, txs, bandRxEnables, bandTxEnables,
                              traffics) {
        channelNames = listOf(names)
        channelFrequencies = listOf(frequencies)
        channelModes = listOf(modes)
        channelScans = listOf(scans)
        channelTxs = listOf(txs)
        channelBandRxEnables = listOf(bandRxEnables)
        channelBandTxEnables = listOf(bandTxEnables)
        channelTraffics = listOf(traffics)
    }

    // Ten entries per network; an incomplete last group is left out.
    function networksReceived(networks) {
        networks = listOf(networks)
        var lists = [[], [], [], [], [], [], [], [], [], []]
        for (var i = 0; i + 10 <= networks.length; i += 10)
            for (var j = 0; j < 10; j++)
                lists[j].push(networks[i + j])
        networkNames = lists[0]
        networkDwells = lists[1]
        networkTypes = lists[2]
        networkSounds = lists[3]
        networkPreambles = lists[4]
        networkReports = lists[5]
        networkVoices = lists[6]
        networkTxs = lists[7]
        networkFilterShortAddrs = lists[8]
        networkChannels = lists[9]
        if (enableNetworkConflictChecking)
            enableNetworkConflictChecking = false
    }

    function lqaRow(frequency, ber, sinad, source, type) {
        var c = -1
        for (var i = 0; i < channelFrequencies.length; i++)
            if (Number(channelFrequencies[i]) === Number(frequency)) {
                c = i
                break
            }
        return {
            name: c >= 0 ? String(channelNames[c]) : "--",
            frequency: c >= 0 ? Number(channelFrequencies[c]) : Number(frequency),
            ber: ber, sinad: sinad,
            mode: c >= 0 && channelModes[c] !== undefined ? String(channelModes[c]) : "",
            state: "listen", type: type, selected: false,
            source: source === undefined ? "" : String(source)
        }
    }
    // The station of the channel drawers' ranking requests and every
    // frequency asked for it (a channel asked again after its test adds
    // none). Other pages ask the LQA store too (the directory, the
    // propagation viewer); their answers are theirs.
    property string drawerLqaStation: ""
    property var drawerLqaFrequencies: []
    function askDrawerLqa(freqs, address) {
        var asked = address === drawerLqaStation ? drawerLqaFrequencies.slice() : []
        for (var i = 0; i < freqs.length; i++)
            if (asked.indexOf(Number(freqs[i])) < 0)
                asked.push(Number(freqs[i]))
        drawerLqaStation = address
        drawerLqaFrequencies = asked
        backend_stub.getSortedLqa(freqs, address, lqa_decay, lqa_window, true, 0)
    }
    function answersDrawer(address, freqs) {
        if (String(address) !== drawerLqaStation)
            return false
        for (var i = 0; i < freqs.length; i++)
            if (drawerLqaFrequencies.indexOf(Number(freqs[i])) < 0)
                return false
        return true
    }
    function sortedLqaReceived(address, freqs, bers, sinads, sources) {
        freqs = listOf(freqs)
        bers = listOf(bers)
        sinads = listOf(sinads)
        sources = listOf(sources)
        if (freqs.length === 0 || !answersDrawer(address, freqs))
            return
        if (freqs.length === 1) {
            for (var r = 0; r < channelSelectModel.count; r++)
                if (Number(channelSelectModel.get(r).frequency) === Number(freqs[0]))
                    channelSelectModel.set(r, lqaRow(freqs[0], bers[0], sinads[0], sources[0], "(c)"))
            return
        }
        channelSelectModel.clear()
        for (var i = 0; i < freqs.length; i++)
            channelSelectModel.append(lqaRow(freqs[i], bers[i], sinads[i], sources[i], "(h)"))
    }

    // ---- the directory's link quality ----

    // A contact's row shows the link quality the channel drawer shows for
    // the station: the best channel of the LQA store's ranking over the
    // channels of the contact's networks. It is asked for each time the
    // station is heard and when the contact is saved (from the directory or
    // the new stations). One decode's figures are no ranking: its BER counts
    // bit errors, the store's the quality.
    // By address: the time the station was heard and the frequencies asked.
    property var contactLqaAsked: ({})

    // The frequencies of the channels of every network on which the contact
    // holds `address` as a whole entry (the store's rows are by address).
    function contactFrequencies(entry, address) {
        var addresses = String(entry[0]).split(",")
        var networks = String(entry[13]).split(",")
        var freqs = []
        for (var i = 0; i < addresses.length && i < networks.length; i++) {
            if (addresses[i].trim() !== address)
                continue
            var names = Requests.channelsOfNetwork(networks[i].trim())
            for (var n = 0; n < names.length; n++) {
                var c = Requests.channelByName(names[n])
                if (c !== null && freqs.indexOf(c.frequency) < 0)
                    freqs.push(c.frequency)
            }
        }
        return freqs
    }
    function askContactLqa(address, heardAt) {
        // The contact that holds the address whole, as the store updates it.
        var entry = contactModel.findContact(address)
        if (!entry || entry.length < 14
                || String(entry[0]).split(",").map(function(a) { return a.trim() }).indexOf(address) < 0)
            return
        var freqs = contactFrequencies(entry, address)
        if (freqs.length === 0) {
            // No channel to rank, as the drawer shows it.
            contactModel.updateLqa(address, 0, 31, 31, 0, heardAt)
            return
        }
        var asked = contactLqaAsked
        asked[address] = { time: heardAt, frequencies: freqs }
        contactLqaAsked = asked
        backend_stub.getSortedLqa(freqs, address, lqa_decay, lqa_window, true, 0)
    }
    // The store's ranking of a station, best first, those it has nothing
    // for (31) last; only the answers to the directory's own question.
    function contactLqaRanked(address, freqs, bers, sinads) {
        freqs = listOf(freqs)
        var asked = contactLqaAsked[String(address)]
        if (asked === undefined || freqs.length !== asked.frequencies.length)
            return
        for (var i = 0; i < freqs.length; i++)
            if (asked.frequencies.indexOf(Number(freqs[i])) < 0)
                return
        var best = -1
        for (var j = 0; j < freqs.length && best < 0; j++)
            if (Number(bers[j]) !== 31 || Number(sinads[j]) !== 31)
                best = j
        var ber = best < 0 ? 31 : Number(bers[best])
        var sinad = best < 0 ? 31 : Number(sinads[best])
        contactModel.updateLqa(String(address), best < 0 ? 0 : Math.round(Number(freqs[best])), ber,
                               sinad, Math.round(lqaScore(ber, sinad)), asked.time)
    }
    // A saved contact shows the store's figures for its addresses at once.
    function contactSaved(addresses, savedAt) {
        var entries = String(addresses).split(",")
        for (var i = 0; i < entries.length; i++) {
            var address = entries[i].trim()
            if (address !== "" && address.indexOf(";") < 0)
                askContactLqa(address, savedAt)
        }
    }

    // ---- calls and links ----

    // Positions of the status list: 0 to, 1 from, 2 message, 3 and 4 the
    // message type and the selective-call type (in the order of each
    // signal), 5 category, 6 ber, 7 sinad, 8 frequency, 9 channel,
    // 10 network, 11 time.
    function statusOf(status, selcallTypeAt) {
        status = listOf(status)
        function text(i) { return status[i] === undefined || status[i] === null ? "" : String(status[i]) }
        function number(i) { var n = Number(status[i]); return isFinite(n) ? n : 0 }
        return {
            to: text(0), from: text(1), message: text(2),
            messageType: number(selcallTypeAt === 3 ? 4 : 3), selcallType: number(selcallTypeAt),
            category: number(5), ber: number(6), sinad: number(7), frequency: number(8),
            channel: text(9), network: text(10), time: number(11)
        }
    }

    function recordCall(status) {
        var s = statusOf(status, 4)
        if (s.from === "" && s.to === "")
            return
        var ale = s.selcallType > 4
        var callsign = ale ? s.from : "--"
        var destCallsign = ale ? s.to : "--"
        var selcall = ale ? "--" : s.from
        var destSelcall = ale ? "--" : s.to
        var messageType = s.message !== "" ? 116 : s.messageType
        var fromMe = isOwnAddress(s.from) && s.to !== ""
        if (fromMe)
            laterRequestSucceeded()
        if (destCallsign === "" && aleSelfAddrs.indexOf(s.from) >= 0 && !recentsViewLogMySoundings) {
            console.log("not logging my own sounding")
        } else {
            activityRecords.newEvent(callsign, selcall, destCallsign, destSelcall, s.selcallType,
                                     s.ber, s.sinad, s.frequency, s.channel, s.network, s.category,
                                     messageType, 1, s.message, s.time, fromMe, "local")
            activityRecords.deleteEventsOlderThan(callHistoryCount)
        }
        if (s.from !== "" && !isOwnAddress(s.from) && !isContact(s.from)) {
            stationRecords.newEvent(s.from, s.selcallType, s.ber, s.sinad, s.frequency, s.channel,
                                    s.network, s.category, messageType, 1, s.message, s.time)
            stationRecords.deleteEventsOlderThan(callHistoryCount)
        }
    }

    function linkUp(status, orderwire, names, freqs) {
        var s = statusOf(status, 3)
        linkTrafficChanNames = listOf(names)
        linkTrafficChanFreqs = listOf(freqs)
        linkSupportsQsyTraffic = (orderwire & 0x80) !== 0
        if (linkSupportsQsyTraffic)
            console.log("LINK SUPPORTS FREQ_SELECT (QSY TRAFFIC)")
        if (linkTrafficChanNames.length > 0)
            console.log("traffic channels: " + linkTrafficChanNames + " " + linkTrafficChanFreqs)

        // A new link starts its clock, also after a call that was aborted
        // before the engine reported its end.
        if (!isLinked || linkChanFrequency === 0) {
            linkChanFrequency = s.frequency
            linkChanName = s.channel
            calltime_secs = 0
            calltime = "00:00"
            callTimer.restart()
        }
        console.log("Linked, call type:", s.selcallType)
        if (s.selcallType === 5)
            isAqcLinked = true
        if (s.selcallType > 0)
            linkCallType = s.selcallType

        var wasLinked = isLinked
        aqc_link_indicator_flash_on()
        if (!wasLinked && dest_selcall_type > 4)
            backend_stub.operator_play(linkBeep)
        // The link's own network says whether voice may go out, not the
        // first network that names the channel.
        var voice = networkNames.indexOf(s.network) >= 0 ? networkVoicePermitted(s.network)
                                                          : currentFreqVoicePermitted
        // The modem keys every burst in DATA mode and leaves the radio so:
        // after an exchange inside a link that permits voice (a message and
        // its answer) the link comes up again, and the radio goes back to
        // VOICE as at the first link-up.
        if (voice && !channelAudio && (!wasLinked || !callModeVoice))
            backend_stub.setModeVoice()
        linkCallNetwork = s.network
        isLinked = true
        laterRequestSucceeded()
        anycallDialog.close()
        netcallDialog.close()
        if (channelAudio) {
            operatorAudio.unmuteChannel()
        } else {
            sql = "O"
            backend_stub.changeSql("O")
        }

        var messageType = s.message !== "" ? 116 : 120
        var inbound = !isOwnAddress(s.from)
        var station = inbound ? s.from : s.to
        linkCallAddress = station
        callRecords.newEvent(station, "--", s.selcallType, s.ber, s.sinad, s.frequency, s.channel,
                             s.network, s.category, messageType, 1, s.message, s.time, inbound)
        callRecords.deleteEventsOlderThan(callHistoryCount)
    }

    function linkDown() {
        linkChanFrequency = 0
        linkChanName = "NONE"
        selectedCallLqaPoll = false
        callTimer.stop()
        handshakeComplete = true
        isInConversation = false
        selcall_indicator_flash_done()
        anycallDialog.close()
        netcallDialog.close()
        positionSendingDialog.close()
        channelTestDialog.close()
        isLinked = false
        isAqcLinked = false
        linkCallType = 0
        linkTimeoutHeld = false
        clearCallActivity()
        hangupInProgress = false
        rxTransferDialog.close()
        linkTrafficChanNames = []
        linkTrafficChanFreqs = []
        linkSupportsQsyTraffic = false
    }

    // A request the link controller refused never went out: nothing it
    // started is in progress, and the operator hears why wherever he is.
    function requestRefused(reason) {
        if (testInProgress)
            manualSelectDrawer.resetChanSelectStates()
        clearCallActivity()
        hangupInProgress = false
        handshakeComplete = true
        selcall_indicator_flash_done()
        aqc_link_indicator_flash_cont_off()
        refusalShown = "Link controller: " + reason
        requestedSinceRefusal = false
        show_status(refusalShown)
    }
    // The refusal on the status line, and whether the operator has asked
    // for something since: once a later request goes on the air or links,
    // the refusal is history and leaves the line (another notice that
    // replaced it stays).
    property string refusalShown: ""
    property bool requestedSinceRefusal: false
    function laterRequestSucceeded() {
        if (refusalShown === "" || !requestedSinceRefusal)
            return
        withdraw_status(refusalShown)
        refusalShown = ""
    }
    Connections {
        target: main
        function onSendingCallChanged() {
            if (sendingCall)
                requestedSinceRefusal = true
        }
    }

    function linkAttemptFailed(failmsg) {
        sendingCall = false
        if (testInProgress) {
            testInProgress = false
            manualSelectDrawer.resetChanSelectStates()
            selcall_indicator_flash_done()
        }
        isAqcLinked = false
        isLinked = false
        linkCallType = 0
        linkTimeoutHeld = false
        linkChanFrequency = 0
        callTimer.stop()
        handshakeComplete = true
        selcall_indicator_flash_done()
        anycallDialog.close()
        netcallDialog.close()
        soundingDialog.close()
        positionSendingDialog.close()
        sounding = false
        soundingFlashTimer.stop()
        sounding_flash = false
        clearCallActivity()
        if (failmsg !== undefined && failmsg !== null && String(failmsg) !== "")
            show_user_event(String(failmsg), false)
    }

    Connections {
        target: backend_stub

        // ---- radio and transmitter ----
        function onCatStatus(msg) {
            if (msg !== "Opened")
                return
            console.log("GETTING RADIO CAPS")
            backend_stub.getRadioCaps()
            backend_stub.getChannel()
        }
        function onCatError(msg) {
            console.log("CAT ERROR: " + msg)
            catErrorDialog.text = msg
            catErrorDialog.open()
        }
        function onCatWarn(msg) { console.log("CAT PROBLEM DETECTED: " + msg) }
        // Wherever the operator is, not only on the radio page.
        function onRadioControllerError(errorstr) { show_status("Radio: " + errorstr) }
        function onRadioCaps(caps) { radioCapsReceived(caps) }
        function onChannel(chname, netname, chmode, frequency, voice) {
            channelReceived(chname, netname, chmode, frequency, voice)
        }
        function onSquelchChanged(squelch) { squelchReceived(squelch) }
        function onVoiceModeChange(isVoice) { callModeVoice = isVoice }
        function onScanning() {
            scanning = true
            sounding = false
            if (!userMuteDisabled) {
                volumeMuted = true
                backend_stub.set_operator_channel_mute(true)
            }
            clearCallActivity()
        }
        function onNotScanning() { scanning = false }
        function onUserScanMode(scan_mode) { user_scan_mode = scan_mode }
        function onTxActive() {
            console.log("GOT TX ACTIVE")
            signal_meter_text = "TX"
            signal_meter_tx = true
            signal_meter_color = "#FF3D00"
            selcall_indicator_flash()
        }
        function onTxComplete() {
            console.log("GOT TX COMPLETE")
            selcall_indicator_flash_done()
            signal_meter_text = "RX"
            signal_meter_tx = false
            signal_meter_color = Qt.binding(function() { return foregroundColor })
            loc_activity_off()
        }
        function onCallDetect() {
            if (!selcallFlashTimer.running)
                selcallFlashTimer.start()
            selcallFlashPeriodTimer.restart()
            dataShowTimer.restart()
        }

        // ---- sound card ----
        function onAudioInterfaceError() {
            console.log("Audio interface error!")
            if (!audio_if_good)
                return
            audio_if_good = false
            audioErrorDialog.text = audioErrorDialog.stoppedText
            audioErrorDialog.open()
        }
        // The engine reopened the card by itself: the fault the dialog told
        // of has passed, and calls go on, so the dialog goes with it.
        function onAudioInterfaceGood() {
            console.log("Audio interface recovered!")
            audio_if_good = true
            audioErrorDialog.close()
        }
        function onAudioInterfaceFatal() {
            console.log("Audio interface failed!")
            audioErrorDialog.text = "Audio device has failed! Please check devices/cables and restart ULMAR."
            audioErrorDialog.open()
        }

        // ---- position ----
        function onGpsNoFix() { loc_activity_short() }
        function onGpsFix(lat, lon) {
            loc_activity_long()
            location_lat = lat
            location_lon = lon
        }

        // ---- database replies ----
        function onAddressDbGetAddresses(addresses, networks, primaries) {
            aleSelfAddrs = listOf(addresses)
            aleSelfNetworks = listOf(networks)
            aleSelfPrimaries = listOf(primaries)
        }
        function onChannelDbGetChannels(names, frequencies, modes, scans, txs, rx, tx, traffics) {
            channelsReceived(names, frequencies, modes, scans, txs, rx, tx, traffics)
        }
        function onChannelDbFindChannels(names, frequencies, modes, scans, txs, rx, tx, traffics) {
            channelsReceived(names, frequencies, modes, scans, txs, rx, tx, traffics)
        }
        function onChannelDbFindChannel(names, frequencies, modes, scans, txs, rx, tx, traffics) {
            channelsReceived(names, frequencies, modes, scans, txs, rx, tx, traffics)
        }
        function onNetworkDbGetNetworks(networks) { networksReceived(networks) }
        function onAleNetDbGetNets(names, addresses, networks, links, responses, members) {
            aleNetNames = listOf(names)
            aleNetAddresses = listOf(addresses)
            aleNetNetworks = listOf(networks)
            aleNetLinks = listOf(links)
            aleNetResponses = listOf(responses)
            aleNetMembers = listOf(members)
        }
        function onLqaDbGetSortedLqa(address, freqs, bers, sinads, sources) {
            sortedLqaReceived(address, freqs, bers, sinads, sources)
            contactLqaRanked(address, freqs, bers, sinads)
        }
        function onSettingsDbGetSetting(config_name, config_value) {
            load_config(config_name, config_value)
        }

        // ---- refusals, each on the status line with the engine's words ----
        // A page that knows the setting by its caption says so after this.
        function onSettingsDbModSetting(config_name, config_value, stored, reason) {
            if (stored) {
                // The link controller takes the reporting URL and key only by
                // request: a stored one goes to it, also when the page that
                // stored it has gone.
                if (config_name === "sharesReportingUrl")
                    backend_stub.set_shares_report_url(config_value)
                else if (config_name === "sharesReportingKey")
                    backend_stub.set_shares_report_key(config_value)
                return
            }
            show_status(String(config_name) + " was not stored: "
                        + (String(reason) !== "" ? reason : "the settings store refused it")
                        + ". The stored value is shown.")
            // Every view of the setting, the window's own copy included,
            // follows the store's answer.
            backend_stub.getSetting(config_name)
        }
        function onSettingsDbError(errorstr) {
            // A refused change has been told above, with its setting.
            if (String(errorstr).indexOf("Modify setting failed") !== 0)
                show_status("Settings store: " + errorstr)
        }
        // The pages of these stores show their refusals too, but only while
        // they are open.
        function onAddressDbError(errorstr) { show_status("Addresses store: " + errorstr) }
        function onChannelDbError(errorstr) { show_status("Channels store: " + errorstr) }
        function onNetworkDbError(errorstr) { show_status("Networks store: " + errorstr) }
        function onAleNetDbError(errorstr) { show_status("ALE nets store: " + errorstr) }
        function onLqaDbError(errorstr) { show_status("Link quality store: " + errorstr) }
        function onEncoderError(errorstr) { show_status("Modem: " + errorstr) }
        // Clients of the data server are refused while a listener cannot be
        // set up; the line goes once the engine has set it up after all.
        function onModemServerListenFailed(message) { show_status("Modem data server: " + message) }
        function onModemServerListening(message) { withdraw_status("Modem data server: " + message) }
        function onSinkError(errorstr) { show_status("Sound card: " + errorstr) }
        function onLocationRequest(fromAddr) {
            if (suppress_warnings)
                return
            show_user_event("Position requested by " + fromAddr + "\n"
                            + (gps_enable ? "This station answers with its position."
                                          : "Location query responses are off (Station settings)."),
                            true)
        }

        // ---- calls, links and transfers ----
        function onCallStatus(status) { recordCall(status) }
        function onTestSent() {
            sendingCall = false
            testInProgress = false
            manualSelectDrawer.resetChanSelectStates()
        }
        function onAleTestSent(frequency, handshake) {
            console.log("ALE test sent on " + frequency + " handshake " + handshake)
            if (!manualSelectDrawer.opened)
                return
            selectedCallLqaPoll = false
            selectedLinkOnTestComplete = false
            sendingCall = false
            testInProgress = false
            if (handshake)
                manualSelectDrawer.reloadSelectedLqaFreq(frequency)
            manualSelectDrawer.resetChanSelectStates()
        }
        function onMessageAbort() {
            signal_meter_text = "RX"
            signal_meter_tx = false
            signal_meter_color = Qt.binding(function() { return foregroundColor })
            sounding = false
            soundingFlashTimer.stop()
            sounding_flash = false
            handshakeComplete = true
            clearCallActivity()
        }
        function onAleHandshakeComplete() { handshakeComplete = true }
        function onRevertiveSent() {
            if (voicePermitted && isLinked)
                backend_stub.setModeVoice()
        }
        function onCwIdSent() {
            cw_flash_done()
            hangupInProgress = false
        }
        function onLqaExchange(berInbound, sinadInbound, berOutbound, sinadOutbound) {
            console.log("Report Sent: " + berInbound + " " + sinadInbound)
            console.log("Report Recvd: " + berOutbound + " " + sinadOutbound)
        }
        function onSounding() { sounding_start() }
        function onSoundingComplete() { sounding_end() }
        function onSendingPosition() { positionSendingDialog.open() }
        function onAnycallLinking() { anycallDialog.open() }
        function onNetcallLinking() { netcallDialog.open() }
        function onLinked(status, orderwire, tc_names, tc_freqs) {
            linkUp(status, orderwire, tc_names, tc_freqs)
        }
        function onNotInLink(frequency) { linkDown() }
        function onLinkFailed(failmsg) { linkAttemptFailed(failmsg) }
        function onRequestRefused(reason, toAddress) { requestRefused(reason) }
        function onUserEventMessage(message) {
            if (suppress_warnings)
                return
            show_user_event(message, true)
            positionSendingDialog.close()
        }
        function onLbtAbort(name, freq) { channelsBusyDialog.open() }
        function onDtmTransferStatus(status, isRx) {
            var dialog = isRx ? rxTransferDialog : txTransferDialog
            if (!dialog.visible)
                dialog.open()
            dialog.text = status
        }
        function onDtmMessageSent() {
            console.log("DTM message sent")
            selcall_indicator_flash_done()
            if (txTransferDialog.visible)
                txTransferDialog.close()
        }
        function onDtmMessageAbort() {
            console.log("DTM abort event")
            aqc_link_indicator_flash_cont_off()
            selcall_indicator_flash_done()
            if (rxTransferDialog.visible || txTransferDialog.visible) {
                rxTransferDialog.close()
                txTransferDialog.close()
                transferFailedDialog.open()
            }
        }
    }
}
