import QtQuick 2.12

// The ALE or AQC-ALE network to sound on; the sounding channel drawer
// follows with its channels.
NetworkListDrawer {
    objectName: "soundNetworkSelectDrawer"
    title: "Sound Network"
    types: [5, 6]
    onNetworkChosen: {
        soundChannelSelectDrawer.network = network
        soundChannelSelectDrawer.open()
    }
}
