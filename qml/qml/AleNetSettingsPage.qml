import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import QtQuick.Dialogs 1.3 as FileDialogs

// The ALE nets: a net address whose members answer a net call in slots,
// in the order of the member list. Members come from a CSV file (slot
// number and address; the engine side checks it and reports) or are
// picked from the directory. A net is stored only when one of its members
// is this station's own ALE address.
Page {
    id: aleNetPage
    objectName: "aleNetSettingsPage"
    background: Rectangle { color: backgroundColor }

    property bool file_load_was_valid: false
    property string loaded_csv_string: ""
    property string statusText: ""
    // Empty in the new-net dialog; the stored net's name when editing.
    property string editedNet: ""
    // The directory the member picker reads (tests put a recorder here).
    property var contactDirectory: contactModel
    // The addresses the member picker offers.
    property var pickerAddresses: []

    readonly property string selfAddressMissing: "Your self address must be assigned a slot! If it is, then check Settings->ALE Self Addresses to ensure you have a primary self address for this network."
    readonly property string addressCharacters: "0123456789?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"

    function membersTable(members) {
        var list = members === "" ? [] : members.split(",")
        var text = "\tSLOT\t\tADDRESS\n"
        for (var i = 0; i < list.length; i++)
            text += "\t" + (i + 1) + "\t\t" + list[i] + "\n"
        return text
    }
    function isSelfAddrPresent(members) {
        var list = members.split(",")
        for (var i = 0; i < list.length; i++)
            if (aleSelfAddrs.indexOf(list[i]) >= 0)
                return true
        return false
    }
    function isAleAddress(address) {
        if (address === "")
            return false
        for (var i = 0; i < address.length; i++)
            if (addressCharacters.indexOf(address.charAt(i)) < 0)
                return false
        return true
    }

    function openNew() {
        editedNet = ""
        netName.text = ""
        netAddress.text = ""
        netNetwork.currentIndex = networkNames.length > 0 ? 0 : -1
        file_load_was_valid = false
        loaded_csv_string = ""
        statusText = ""
        netDialog.open()
    }
    function openEdit(index) {
        editedNet = aleNetNames[index]
        netName.text = aleNetNames[index]
        netAddress.text = aleNetAddresses[index]
        netNetwork.currentIndex = networkNames.indexOf(aleNetNetworks[index])
        file_load_was_valid = false
        loaded_csv_string = String(aleNetMembers[index])
        statusText = membersTable(loaded_csv_string)
        netDialog.open()
    }
    function deleteNet(name) {
        backend_stub.deleteNet(name)
        backend_stub.getNets()
    }
    function csvChosen(url) {
        backend_stub.loadAleNetCsv(String(url))
    }

    // "" when stored; otherwise what the operator is told.
    function save(name, address, network) {
        if (editedNet === "") {
            if (name.trim() === "" || address.trim() === "")
                return "A net needs a name and an address!"
            if (aleNetNames.indexOf(name) >= 0)
                return "Net already exists!"
        }
        if (!isSelfAddrPresent(loaded_csv_string)) {
            loaded_csv_string = ""
            file_load_was_valid = false
            return selfAddressMissing
        }
        if (editedNet === "")
            backend_stub.newNet(name, address.toUpperCase(), network, 1, 1, loaded_csv_string)
        else
            backend_stub.modNet(editedNet, address, network, 1, 1, loaded_csv_string)
        backend_stub.getNets()
        return ""
    }

    // Every address of the directory and this station's own, newest
    // sort restored afterwards.
    function openPicker() {
        contactDirectory.setSortAddressDescending()
        var groups = contactDirectory.buildContactAddrList(aleSelfAddrs)
        contactDirectory.resetSort()
        var seen = {}
        var out = []
        for (var g = 0; g < groups.length; g++) {
            var entries = groups[g]
            for (var e = 0; e < entries.length; e++) {
                var parts = String(entries[e]).split(";")
                for (var p = 0; p < parts.length; p++) {
                    var a = parts[p].trim()
                    if (a !== "" && !seen[a]) {
                        seen[a] = true
                        out.push(a)
                    }
                }
            }
        }
        pickerAddresses = out
        picker.open()
    }
    function pick(address) {
        loaded_csv_string = loaded_csv_string === "" ? address : loaded_csv_string + "," + address
        // A member list made of whole ALE addresses can be stored.
        var list = loaded_csv_string.split(",")
        var valid = true
        for (var i = 0; i < list.length; i++)
            valid = valid && isAleAddress(list[i])
        file_load_was_valid = valid
        statusText = membersTable(loaded_csv_string)
    }

    Connections {
        target: backend_stub
        function onLoadAleNetCsvResult(valid, out, result) {
            aleNetPage.file_load_was_valid = valid
            aleNetPage.loaded_csv_string = out
            aleNetPage.statusText = result
        }
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                text: "Back"
                onClicked: aleNetPage.StackView.view.pop()
            }
            Label {
                text: "ALE Nets"
                font.bold: true
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "addNetButton"
                text: "Add"
                onClicked: aleNetPage.openNew()
            }
        }
    }

    ListView {
        id: netList
        objectName: "netList"
        anchors.fill: parent
        clip: true
        model: aleNetNames.length
        delegate: SwipeDelegate {
            id: netRow
            objectName: "netRow" + index
            width: netList.width
            contentItem: Label {
                text: aleNetNames[index] + "    " + aleNetAddresses[index] + "    " + aleNetNetworks[index]
                textFormat: Text.PlainText
                color: foregroundColor
            }
            swipe.right: Button {
                text: "Delete"
                height: netRow.height
                anchors.right: parent.right
                onClicked: aleNetPage.deleteNet(aleNetNames[index])
            }
            onClicked: aleNetPage.openEdit(index)
        }
    }

    Dialog {
        id: netDialog
        objectName: "netDialog"
        title: aleNetPage.editedNet === "" ? "New ALE Net" : "Edit ALE Net"
        anchors.centerIn: parent
        modal: true
        standardButtons: Dialog.Save | Dialog.Cancel
        onOpened: standardButton(Dialog.Save).enabled = Qt.binding(function() {
            return aleNetPage.file_load_was_valid })
        ColumnLayout {
            GridLayout {
                columns: 2
                Label { text: "Name" }
                TextField { id: netName; objectName: "netName"; readOnly: aleNetPage.editedNet !== "" }
                Label { text: "Address" }
                TextField { id: netAddress; objectName: "netAddress" }
                Label { text: "Network" }
                ComboBox { id: netNetwork; objectName: "netNetwork"; model: networkNames }
            }
            RowLayout {
                Button {
                    objectName: "loadCsvButton"
                    text: "Load CSV"
                    onClicked: csvDialog.open()
                }
                Button {
                    objectName: "pickMemberButton"
                    text: "Add Member"
                    onClicked: aleNetPage.openPicker()
                }
            }
            Label {
                objectName: "netStatus"
                text: aleNetPage.statusText
                textFormat: Text.PlainText
                font.family: "B612 Mono"
            }
        }
        onAccepted: {
            var error = aleNetPage.save(netName.text, netAddress.text, netNetwork.currentText)
            if (error !== "") {
                netErrorDialog.text = error
                netErrorDialog.open()
            }
        }
    }

    Dialog {
        id: picker
        objectName: "memberPicker"
        title: "Add Member"
        anchors.centerIn: parent
        modal: true
        standardButtons: Dialog.Close
        ListView {
            id: pickerList
            objectName: "pickerList"
            implicitWidth: 240
            implicitHeight: 240
            clip: true
            model: aleNetPage.pickerAddresses
            delegate: ItemDelegate {
                width: pickerList.width
                contentItem: Label { text: modelData; textFormat: Text.PlainText }
                onClicked: {
                    aleNetPage.pick(modelData)
                    picker.close()
                }
            }
        }
    }

    FileDialogs.FileDialog {
        id: csvDialog
        objectName: "csvDialog"
        title: "Load ALE Net CSV"
        folder: shortcuts.home
        nameFilters: ["ALE Net CSV files (*.csv *.CSV)", "All files (*)"]
        onAccepted: aleNetPage.csvChosen(fileUrl)
    }

    AppDialog {
        id: netErrorDialog
        objectName: "netErrorDialog"
        title: "ALE Nets"
        standardButtons: Dialog.Ok
    }
}
