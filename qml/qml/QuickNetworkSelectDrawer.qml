import QtQuick 2.12

// The network whose channels the radio page offers for tuning.
NetworkListDrawer {
    objectName: "quickNetworkSelectDrawer"
    title: "Tune Network"
    onNetworkChosen: {
        quickChannelSelectDrawer.network = network
        quickChannelSelectDrawer.open()
    }
}
