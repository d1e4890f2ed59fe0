import QtQuick 2.12

// Sounding on a network: one channel, or all of them ("Sound All"); the
// channels being sounded are marked until the sounding ends (the
// application window then resets the states).
ChannelListDrawer {
    id: drawer
    objectName: "soundChannelSelectDrawer"

    title: "Sound Channel"
    address: ""
    extraAction: "Sound All"

    function sound(channels) {
        for (var r = 0; r < channelSelectModel.count; r++)
            if (channels.indexOf(channelSelectModel.get(r).name) >= 0)
                channelSelectModel.setProperty(r, "state", "sounding")
        if (networkType(network) === 5)
            backend_stub.send_aqc_sounding(network, channels)
        else
            backend_stub.send_ale_sounding(network, channels)
    }
    function choose(channel) {
        sound([channel])
        close()
    }
    onExtraActionClicked: {
        var all = []
        for (var r = 0; r < channelSelectModel.count; r++)
            all.push(channelSelectModel.get(r).name)
        if (all.length > 0)
            sound(all)
        close()
    }
}
