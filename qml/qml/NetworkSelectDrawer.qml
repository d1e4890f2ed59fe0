import QtQuick 2.12

// The network of a channel test; the station drawer follows with the
// stations that have an address on it.
NetworkListDrawer {
    objectName: "networkSelectDrawer"
    title: "Channel Test Network"
    onNetworkChosen: {
        selectedCallNetwork = network
        networkAddressSelectDrawer.forMessageView = false
        networkAddressSelectDrawer.network = network
        networkAddressSelectDrawer.open()
    }
}
