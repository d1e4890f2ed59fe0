import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import "message_request.js" as Requests

// A station's address on a network, from the directory, for a channel
// test: the test polls the station on every channel of the network so the
// link quality store learns which channels work; a channel-test dialog
// shows it running (the window's own unless the host gives its own). In
// the messaging window (forMessageView) only the addresses of the
// conversation's station are offered: those the directory holds, or the
// conversation's own address when the directory has none.
Drawer {
    id: drawer
    objectName: "networkAddressSelectDrawer"

    property bool forMessageView: false
    // The network whose stations are offered ("" for every network).
    property string network: ""
    // The dialog that shows the test running; null for the window's.
    property var testDialog: null

    edge: Qt.RightEdge
    width: parent ? Math.min(parent.width, 420) : 420
    height: parent ? parent.height : 480
    interactive: false
    // Escape cancels like the Cancel button, so an opener's cancel() runs.
    closePolicy: Popup.NoAutoClose
    modal: true
    Shortcut {
        objectName: "escapeShortcut"
        sequence: StandardKey.Cancel
        enabled: drawer.opened
        onActivated: drawer.cancel()
    }

    function cancel() {
        close()
    }

    // One row per address of a contact on a wanted network.
    function addContact(entry) {
        if (!entry || entry.length < 14)
            return
        var name = String(entry[1])
        var addressGroups = String(entry[0]).split(",")
        var networks = String(entry[13]).split(",")
        for (var i = 0; i < networks.length && i < addressGroups.length; i++) {
            var net = networks[i].trim()
            if (net === "" || (network !== "" && net !== network) || networkNames.indexOf(net) < 0)
                continue
            var addresses = addressGroups[i].split(";")
            for (var a = 0; a < addresses.length; a++) {
                var address = addresses[a].trim()
                if (address !== "")
                    networkAddressModel.append({ name: name, address: address, network: net })
            }
        }
    }
    function load() {
        networkAddressModel.clear()
        if (forMessageView) {
            var entry = contactModel.findContact(selectedCallAddress)
            addContact(entry)
            if (networkAddressModel.count === 0 && network !== "" && networkNames.indexOf(network) >= 0)
                networkAddressModel.append({ name: entry && entry.length > 1 ? String(entry[1]) : selectedCallAddress,
                                             address: selectedCallAddress, network: network })
            return
        }
        var names = contactModel.getNames()
        for (var i = 0; i < names.length; i++)
            addContact(contactModel.findContactByName(names[i]))
    }

    function startTest(name, address, net) {
        var channels = Requests.channelsOfNetwork(net)
        var type = networkType(net)
        var dialog = testDialog !== null ? testDialog : channel_test_dialog
        dialog.stationName = name
        dialog.stationAddress = address
        dialog.stationNetwork = net
        dialog.open()
        testInProgress = true
        sendingCall = true
        if (type === 6)
            backend_stub.send_ale_test(address, net, "local", channels)
        else if (type === 5)
            backend_stub.send_aqc_call(address, net, channels, true, selectedLinkOnTestComplete, false, false)
        else
            backend_stub.send_test(type, preamble_short, address, address.length > 4 ? myAddr6 : myAddr,
                                   net, channels)
    }
    function choose(index) {
        var row = networkAddressModel.get(index)
        close()
        startTest(row.name, row.address, row.network)
    }

    onAboutToShow: load()

    background: Rectangle { color: backgroundColor2 }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ToolBar {
            Layout.fillWidth: true
            background: Rectangle { color: product_color }
            RowLayout {
                anchors.fill: parent
                ToolButton {
                    objectName: "cancelButton"
                    text: "Cancel"
                    onClicked: drawer.cancel()
                }
                Label {
                    text: "Channel Test Station"
                    color: foregroundColor
                    font.pixelSize: 16
                    horizontalAlignment: Qt.AlignHCenter
                    Layout.fillWidth: true
                }
            }
        }
        Label {
            objectName: "emptyNote"
            visible: networkAddressModel.count === 0
            text: "No station in the directory has an address on " + (drawer.network !== "" ? drawer.network : "a network")
            textFormat: Text.PlainText
            color: foregroundColor2
            wrapMode: Text.Wrap
            padding: 12
            Layout.fillWidth: true
        }
        ListView {
            id: addressList
            objectName: "addressList"
            clip: true
            model: networkAddressModel
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                objectName: "addressRow" + index
                width: addressList.width
                enabled: transmit_enabled
                onClicked: drawer.choose(index)
                contentItem: RowLayout {
                    Label {
                        text: model.name
                        textFormat: Text.PlainText
                        font.bold: true
                        color: foregroundColor
                        Layout.fillWidth: true
                    }
                    Label {
                        text: model.address + " / " + model.network
                        textFormat: Text.PlainText
                        color: foregroundColor2
                    }
                }
            }
        }
    }
}
