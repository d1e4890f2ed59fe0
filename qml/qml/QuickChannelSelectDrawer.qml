import QtQuick 2.12

// A channel of one network for the radio to tune; the radio page follows
// the choice and tunes.
ChannelListDrawer {
    objectName: "quickChannelSelectDrawer"
    title: "Tune Channel"
    address: ""
    function choose(channel) {
        close()
        channelChosen(channel)
    }
}
