// Puts a message on the air as the network's call kind asks: an AQC-ALE
// call carrying a DTM message (type 5), an ALE call with a message (6), a
// selective-call page otherwise. Shared by the messaging page and the
// channel drawers, so a message goes out the same way whoever sends it.
function requestMessage(type, address, text, network, channels, link) {
    if (type === 5)
        backend_stub.send_aqc_call(address, text, network, channels, false, false, false,
                                   selectedUseTrafficChannel, routeOf(channels), link)
    else if (type === 6)
        backend_stub.send_ale_call(address, text, network, routeOf(channels), channels, false, false, false,
                                   selectedUseTrafficChannel, link)
    else
        backend_stub.send_page(type, preamble_short, address,
                               address.length > 4 ? myAddr6 : myAddr, text, network, channels)
}

// The route a channel drawer row was heard through: a remote site's name,
// or "local" for rows of the own radio.
function routeOfSource(source) {
    var s = source === undefined || source === null ? "" : String(source)
    return s === "" ? "local" : s
}

// The route of a request on these channels: the chosen channel's route when
// the request goes out on exactly that channel, the own radio otherwise.
function routeOf(channels) {
    if (channels.length === 1 && String(channels[0]) === selectedCallChannel && selectedCallChannel !== "AUTO")
        return selectedCallRoute
    return "local"
}

// Whether a refused request went to `address`, the destination a window
// asked for. The bridge sends ALLCALL and ANYCALL (with or without
// selectors) in their on-air forms, which hold an "@".
function refusedFor(address, refusedTo) {
    var mine = String(address).toUpperCase()
    var to = String(refusedTo).toUpperCase()
    if (mine === to)
        return true
    return (mine.indexOf("ALLCALL") === 0 || mine.indexOf("ANYCALL") === 0) && to.indexOf("@") >= 0
}

// The channel names of a network, in its stored order.
function channelsOfNetwork(network) {
    var n = networkNames.indexOf(network)
    if (n < 0 || networkChannels[n] === undefined || networkChannels[n] === null)
        return []
    var names = String(networkChannels[n]).split(",")
    var out = []
    for (var i = 0; i < names.length; i++) {
        var name = names[i].trim()
        if (name !== "")
            out.push(name)
    }
    return out
}

// The stored channel of that name: its frequency (Hz) and mode, or null.
function channelByName(name) {
    var c = channelNames.indexOf(name)
    if (c < 0)
        return null
    return { name: name, frequency: Number(channelFrequencies[c]),
             mode: channelModes[c] === undefined ? "" : String(channelModes[c]) }
}

// Hertz as kilohertz for the operator, to 10 Hz, without a locale's marks.
function khzText(hz) {
    var tens = Math.round(Number(hz) / 10)
    var khz = Math.floor(tens / 100)
    var frac = tens % 100
    return khz + "." + (frac < 10 ? "0" : "") + frac + " kHz"
}

// The longest message a network of that type carries: AQC-ALE's DTM
// blocks, an ALE (or QUENDAR) call's text, a CCIR 493-4 page.
function messageLimit(type) {
    return type === 5 ? 2000 : (type === 6 || type === 7 ? 90 : 32)
}
// The characters a message of that type may hold: letters, digits, white
// space and the punctuation the waveforms carry; AQC-ALE and QUENDAR also
// < > _ | { } ~.
function messageCharacters(type) {
    return type === 5 || type === 7 ? /^[A-Za-z0-9\s\\'":;\-+=\[\]()!@#$%^&*.,\/?<>_|{}~]*$/
                                    : /^[A-Za-z0-9\s\\'":;\-+=\[\]()!@#$%^&*.,\/?]*$/
}

// The call kinds the keypad offers on a network of the given type:
// ALE (6) and AQC-ALE (5) calls; of the CCIR 493-4 dialects (below 5)
// only the open one (4) carries pages, position requests and emergency
// calls, the transceiver makers' dialects (1-3) selective and test calls.
function callKindsFor(type) {
    if (type === 6)
        return [{ kind: "call", label: "ALE CALL" }, { kind: "test", label: "CHANNEL TEST" },
                { kind: "page", label: "MESSAGE" }]
    if (type === 5)
        return [{ kind: "call", label: "AQC-ALE CALL" }, { kind: "page", label: "MESSAGE" }]
    var kinds = [{ kind: "call", label: "SELECTIVE CALL" }, { kind: "test", label: "CHANNEL TEST" }]
    if (type === 4)
        kinds.push({ kind: "page", label: "PAGE" }, { kind: "position", label: "POSITION REQUEST" },
                   { kind: "emergency", label: "EMERGENCY" })
    return kinds
}

var dialectNames = { 1: "CODAN", 2: "ICOM", 3: "VERTEX" }

// Why the network of that type cannot carry a selective call of that kind
// beyond a call or test, or "".
function openDialectProblem(kind, type) {
    if (type > 4)
        return (kind === "position" ? "Position requests" : "Emergency calls") + " are selective calls."
    if (type !== 4)
        return "The " + (dialectNames[type] || "network's") + " dialect has no "
               + (kind === "page" ? "pages" : kind === "position" ? "position requests" : "emergency calls")
               + "; only selective calls and channel tests."
    return ""
}

// Why an address cannot be called on a network of that type, or "" when it
// can: 4 or 6 digits for CCIR 493-4, the ALE character set (A-Z, 0-9), at
// most 15 characters, for ALE and AQC-ALE.
function addressProblem(type, address) {
    if (address === "")
        return "Enter the address to call."
    if (type < 5) {
        if (!/^([0-9]{4}|[0-9]{6})$/.test(address))
            return "A selective call needs a 4 or 6 digit address."
        return ""
    }
    if (address.length > 15)
        return "An ALE address has at most 15 characters."
    if (!/^[A-Z0-9]+$/.test(address))
        return "An ALE address uses only A-Z and 0-9."
    return ""
}

// The own address a CCIR 493-4 request carries: 6 digits to a 6-digit
// address, 4 otherwise.
function ownSelcallAddress(to) {
    return to.length > 4 ? myAddr6 : myAddr
}

// A message as it goes on the air: upper case but on AQC-ALE.
function sentText(type, text) {
    return type === 5 ? text : text.toUpperCase()
}

// Why a call of that kind cannot be asked for, or "" when it can.
function callProblem(kind, type, channels, text) {
    switch (kind) {
    case "call":
        return ""
    case "test":
        if (type === 5)
            return "AQC-ALE has no channel test."
        if (type === 6 && (channels.length !== 1 || channels[0] === "AUTO"))
            return "Choose one channel for a channel test."
        return ""
    case "page":
        if (type < 4)
            return openDialectProblem(kind, type)
        if (text === undefined || text === "")
            return "Enter the message to send."
        if (text.length > messageLimit(type))
            return "A message on this network has at most " + messageLimit(type) + " characters."
        if (!messageCharacters(type).test(text))
            return "The message holds characters this network cannot carry."
        return ""
    case "position":
        // The request carries no channel: the link controller sends it
        // only on the channel of a selective-call link that is up.
        if (openDialectProblem(kind, type) !== "")
            return openDialectProblem(kind, type)
        return main.isLinked && main.linkCallType > 0 && main.linkCallType < 5
               ? "" : "A position request goes inside a selective-call link: call the station first."
    case "emergency":
        return openDialectProblem(kind, type)
    }
    return "Unknown call kind."
}

// Puts a call of the given kind on the air. Returns "" when it was asked
// for, else why it was not (and nothing is sent).
function requestCall(kind, type, address, network, channels, text) {
    var problem = callProblem(kind, type, channels, text)
    if (problem !== "")
        return problem
    var from = ownSelcallAddress(address)
    switch (kind) {
    case "call":
        if (type === 6)
            backend_stub.send_ale_call(address, network, routeOf(channels), channels, false, false, false,
                                       selectedUseTrafficChannel, true)
        else if (type === 5)
            backend_stub.send_aqc_call(address, network, channels, false, false, false,
                                       selectedUseTrafficChannel, routeOf(channels), true)
        else
            backend_stub.send_selective(type, preamble_short, address, from, network, channels)
        return ""
    case "test":
        if (type === 6) {
            backend_stub.send_ale_test(address, network, routeOf(channels), channels)
        } else {
            backend_stub.send_test(type, preamble_short, address, from, network, channels)
        }
        return ""
    case "page":
        requestMessage(type, address, sentText(type, text), network, channels, false)
        return ""
    case "position":
        backend_stub.send_location_req(type, preamble_short, address, from)
        return ""
    case "emergency":
        backend_stub.send_emergency_location(type, preamble_long, address, from, location_lat,
                                             location_lon, gps_status, channels)
        return ""
    }
    return ""
}

// Why the link cannot move to a traffic channel, or "".
function trafficProblem() {
    if (!main.isLinked)
        return "No link is up."
    if (main.linkCallType !== 6)
        return "Only an ALE link moves to a traffic channel."
    if (!main.linkSupportsQsyTraffic)
        return "The other station does not take a frequency select."
    if (main.linkTrafficChanNames.length === 0)
        return "The network has no traffic channel."
    return ""
}

// A call inside the ALE link commanding the other station to the traffic
// channel at `index` of the link's list; the link goes on there.
function requestTrafficQsy(index) {
    if (trafficProblem() !== "" || index < 0 || index >= main.linkTrafficChanFreqs.length)
        return false
    backend_stub.send_ale_call(main.linkCallAddress, main.linkCallNetwork, "local", [currentChannel],
                               false, false, false, true, Number(main.linkTrafficChanFreqs[index]), true)
    return true
}

// The in-link actions both call pages share: CW identification, moving
// to a traffic channel, holding an ALE link open past its time-out and
// releasing the transceiver. Returns whether the letter was one of them.
function linkAction(letter) {
    switch (letter) {
    case "T":
        main_window.traffic_dialog.open()
        return true
    case "I":
        main_window.cw_id_dialog.open()
        return true
    case "P":
        // A resume without a hold before it ends the link at once.
        if (!main.isLinked)
            return true
        if (main.linkTimeoutHeld)
            backend_stub.resume_ale_link_timeout()
        else
            backend_stub.hold_ale_link_timeout()
        main.linkTimeoutHeld = !main.linkTimeoutHeld
        return true
    case "Q":
        backend_stub.releaseAssets()
        acquiredAssets = false
        main_window.assets_dialog.open()
        return true
    }
    return false
}
