import QtQuick 2.12
import QtQuick.Controls 2.12

// A channel test under way: the station polled on every channel of its
// network so that the link quality store learns which channels carry. The
// network-address drawer names the station before it opens this; Cancel
// aborts the test, and the link's end closes it.
AppDialog {
    id: dialog
    property string stationName: ""
    property string stationAddress: ""
    property string stationNetwork: ""
    title: "Channel Test"
    text: "Updating LQA...\n" + "For " + stationName + "/" + stationAddress + "\non " + stationNetwork
    standardButtons: Dialog.Cancel
    onRejected: backend_stub.tx_abort()

    Connections {
        target: backend_stub
        enabled: dialog.opened
        function onNotInLink(frequency) { dialog.close() }
    }
}
