import QtQuick 2.12

// The channel choice for a call or a message to one station: "AUTO" first
// on ALE and AQC-ALE networks (the link controller picks the channel from
// the link quality it holds), then the network's channels ranked best
// first by the station's link quality. "Manual" hands over to the manual
// drawer (manselid) with the same task.
ChannelListDrawer {
    id: drawer
    objectName: "channelSelectDrawer"

    // The manual channel drawer to fall back to.
    property var manselid: null

    title: "Select Channel"
    showAuto: selectedCallType > 4 && address !== "ALLCALL" && address !== "ANYCALL"
    extraAction: manselid ? "Manual" : ""
    onExtraActionClicked: {
        var manual = manselid
        manual.isForMessage = isForMessage
        manual.linkOption = linkOption
        close()
        manual.open()
    }
}
