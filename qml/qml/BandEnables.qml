import QtQuick 2.12

// Keeps every channel's band receive and transmit enables in step with the
// band groups: a channel inside a band takes that band's enables, a channel
// in no band may receive and transmit (the channel store's default). Only
// the channels whose enables change are written; the channel lists are
// then asked for again.
Item {
    objectName: "bandEnables"
    // The enables [rx, tx] for a frequency in Hz, from the flat band list
    // (five values a band: name, start, stop, rx, tx).
    function enablesFor(frequency, bands) {
        for (var b = 0; b + 4 < bands.length; b += 5) {
            if (frequency >= bands[b + 1] && frequency <= bands[b + 2])
                return [Number(bands[b + 3]) !== 0, Number(bands[b + 4]) !== 0]
        }
        return [true, true]
    }

    function apply() {
        var bands = bandModel.getBands()
        for (var i = 0; i < channelNames.length; i++) {
            var frequency = Number(channelFrequencies[i])
            var wanted = enablesFor(frequency, bands)
            if (Boolean(channelBandRxEnables[i]) === wanted[0]
                    && Boolean(channelBandTxEnables[i]) === wanted[1])
                continue
            backend_stub.modChannel(channelNames[i], frequency, channelModes[i],
                                    Boolean(channelScans[i]), Boolean(channelTxs[i]),
                                    wanted[0], wanted[1], Boolean(channelTraffics[i]))
        }
        backend_stub.getChannels()
    }
}
