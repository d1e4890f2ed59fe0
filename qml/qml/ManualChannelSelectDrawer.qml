import QtQuick 2.12

// The manual choice of any channel of the station's network, with its link
// quality; on ALE networks each channel can be tested (an LQA poll of the
// station on that channel), after which the application window reloads
// the channel's link quality and resets the states.
ChannelListDrawer {
    id: drawer
    objectName: "manualChannelSelectDrawer"

    title: "Select Channel Manually"
    testable: !isForMessage && networkType(network) === 6 && address !== "ALLCALL" && address !== "ANYCALL"
    onTestRequested: {
        testInProgress = true
        sendingCall = true
        selectedCallLqaPoll = true
        backend_stub.send_ale_test(address, network, route, [channel])
    }
}
