// Puts a message on the air as the network's call kind asks: an AQC-ALE
// call carrying a DTM message (type 5), an ALE call with a message (6), a
// selective-call page otherwise. Shared by the messaging page and the
// channel drawers, so a message goes out the same way whoever sends it.
function requestMessage(type, address, text, network, channels, link) {
    if (type === 5)
        backend_stub.send_aqc_call(address, text, network, channels, false, false, false,
                                   selectedUseTrafficChannel, "local", link)
    else if (type === 6)
        backend_stub.send_ale_call(address, text, network, "local", channels, false, false, false,
                                   selectedUseTrafficChannel, link)
    else
        backend_stub.send_page(type, preamble_short, address,
                               address.length > 4 ? myAddr6 : myAddr, text, network, channels)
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
