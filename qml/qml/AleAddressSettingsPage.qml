import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The station's own ALE addresses, each on an ALE or AQC-ALE network.
// Every network with an address has exactly one primary address, the one
// the station calls and sounds with: the first address of a network is its
// primary, a new primary takes the mark from the old one (the store does
// that), and when the primary is deleted or moves away the network's next
// address takes the mark. The list is what the address store answers.
SettingsSubPage {
    id: addressPage
    objectName: "aleAddressSettingsPage"
    title: "ALE Self Addresses"

    // Empty while adding; the stored pair while editing.
    property string editedAddress: ""
    property string editedNetwork: ""
    readonly property bool editing: editedNetwork !== ""

    function aleNetworks() {
        var out = []
        for (var i = 0; i < networkNames.length; i++)
            if (Number(networkTypes[i]) === 5 || Number(networkTypes[i]) === 6)
                out.push(String(networkNames[i]))
        return out
    }
    function isPrimary(index) { return aleSelfPrimaries[index] === true }
    // Indexes of the stored addresses of `network`.
    function addressesOn(network) {
        var out = []
        for (var i = 0; i < aleSelfAddrs.length; i++)
            if (String(aleSelfNetworks[i]) === network)
                out.push(i)
        return out
    }
    function indexOf(address, network) {
        var on = addressesOn(network)
        for (var i = 0; i < on.length; i++)
            if (String(aleSelfAddrs[on[i]]) === address)
                return on[i]
        return -1
    }
    function hasPrimary(network) {
        var on = addressesOn(network)
        for (var i = 0; i < on.length; i++)
            if (isPrimary(on[i]))
                return true
        return false
    }

    // "" when the values can be stored; otherwise what the operator is told.
    function check(address, network) {
        if (!/^[A-Z0-9]{1,15}$/.test(address))
            return "An ALE address is 1 to 15 letters and digits."
        if (network === "")
            return "Choose an ALE network (add one on the Networks page first)."
        var same = editing && address === editedAddress && network === editedNetwork
        if (!same && indexOf(address, network) >= 0)
            return address + " is already an address on " + network + "."
        return ""
    }

    // The network's next address becomes primary when `leaving` (its
    // primary) goes; nothing when it has none left.
    function promoteNext(network, leaving) {
        var on = addressesOn(network)
        for (var i = 0; i < on.length; i++) {
            var a = String(aleSelfAddrs[on[i]])
            if (a !== leaving) {
                backend_stub.modAddress(a, network, a, network, 1)
                return
            }
        }
    }

    function save(address, network, primary) {
        address = address.trim().toUpperCase()
        var error = check(address, network)
        if (error !== "")
            return error
        // A network's first address is its primary whatever the box says.
        var movesAway = editing && network !== editedNetwork
        if (!hasPrimary(network) || (editing && !movesAway && isPrimary(indexOf(editedAddress, editedNetwork))))
            primary = true
        if (!editing) {
            backend_stub.newAddress(address, network, primary ? 1 : 0)
        } else {
            var wasPrimary = isPrimary(indexOf(editedAddress, editedNetwork))
            backend_stub.modAddress(editedAddress, editedNetwork, address, network, primary ? 1 : 0)
            if (movesAway && wasPrimary)
                promoteNext(editedNetwork, editedAddress)
        }
        backend_stub.getAllAddresses()
        return ""
    }
    function deleteAddress(index) {
        var address = String(aleSelfAddrs[index])
        var network = String(aleSelfNetworks[index])
        backend_stub.deleteAddress(address, network)
        if (isPrimary(index))
            promoteNext(network, address)
        backend_stub.getAllAddresses()
    }

    function openNew() {
        editedAddress = ""
        editedNetwork = ""
        addressField.text = ""
        networkCombo.currentIndex = aleNetworks().length > 0 ? 0 : -1
        primaryBox.checked = false
        errorLabel.text = ""
        addressDialog.open()
    }
    function openEdit(index) {
        editedAddress = String(aleSelfAddrs[index])
        editedNetwork = String(aleSelfNetworks[index])
        addressField.text = editedAddress
        networkCombo.currentIndex = aleNetworks().indexOf(editedNetwork)
        primaryBox.checked = isPrimary(index)
        errorLabel.text = ""
        addressDialog.open()
    }
    function accept() {
        var error = save(addressField.text, networkCombo.currentIndex >= 0 ? networkCombo.currentText : "",
                         primaryBox.checked)
        errorLabel.text = error
        if (error === "")
            addressDialog.close()
    }

    Connections {
        target: backend_stub
        function onAddressDbError(errorstr) {
            storeErrorDialog.text = String(errorstr)
            storeErrorDialog.open()
        }
    }

    Component.onCompleted: {
        backend_stub.getNetworks()
        backend_stub.getAllAddresses()
        stop_alerts()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10

        Button {
            objectName: "addAddressButton"
            text: "Add Address"
            onClicked: addressPage.openNew()
        }
        Label {
            objectName: "noNetworkHint"
            visible: addressPage.aleNetworks().length === 0
            text: "Own addresses belong to an ALE or AQC-ALE network: add one on the Networks page first."
            color: foregroundColor
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        ListView {
            id: addressList
            objectName: "addressList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: aleSelfAddrs.length
            delegate: SwipeDelegate {
                id: addressRow
                objectName: "addressRow" + index
                width: addressList.width
                contentItem: Label {
                    text: aleSelfAddrs[index] + "    " + aleSelfNetworks[index]
                          + (addressPage.isPrimary(index) ? "    primary" : "")
                    textFormat: Text.PlainText
                    color: foregroundColor
                }
                swipe.right: Button {
                    text: "Delete"
                    height: addressRow.height
                    anchors.right: parent.right
                    onClicked: addressPage.deleteAddress(index)
                }
                onClicked: addressPage.openEdit(index)
            }
        }
    }

    Dialog {
        id: addressDialog
        objectName: "addressDialog"
        title: addressPage.editing ? "Edit Self Address" : "New Self Address"
        anchors.centerIn: parent
        modal: true
        footer: DialogButtonBox {
            Button {
                objectName: "saveButton"
                text: "Save"
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: addressPage.accept()
            }
            Button {
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        ColumnLayout {
            GridLayout {
                columns: 2
                Label { text: "Address" }
                TextField {
                    id: addressField
                    objectName: "addressField"
                    maximumLength: 15
                    font.capitalization: Font.AllUppercase
                }
                Label { text: "Network" }
                ComboBox {
                    id: networkCombo
                    objectName: "networkCombo"
                    model: addressPage.aleNetworks()
                }
            }
            CheckBox {
                id: primaryBox
                objectName: "primaryBox"
                text: "Primary address of the network"
            }
            Label {
                id: errorLabel
                objectName: "addressError"
                color: "#F44336"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                Layout.preferredWidth: 300
                visible: text !== ""
            }
        }
    }

    AppDialog {
        id: storeErrorDialog
        objectName: "storeErrorDialog"
        title: "ALE Self Addresses"
        standardButtons: Dialog.Ok
    }
}
