import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import "name_order.js" as NameOrder

// The scan networks: a named, ordered group of channels with the way the
// station calls on it (ALE, AQC-ALE or one of the CCIR 493-4 dialects), its
// scan dwell, sounding interval, calling cycle, activity reporting and
// permissions. The list is what the network store answers, in name order
// so that an edit, which the store files last, leaves every row where it
// was; every change is sent to the store and the list asked for again. A
// kind the page does not offer (a code plug's) is shown as stored and saved
// unchanged: QUENDAR calls are heard and shown, but the station sends none
// (a call on such a network goes out in the open dialect), so no network is
// made with that kind. An ALE network calls only once it has a primary self
// address (ALE Self Addresses).
SettingsSubPage {
    id: networkPage
    objectName: "networkSettingsPage"
    title: "Networks"

    readonly property var kinds: [
        { label: "ALE", type: 6 }, { label: "AQC-ALE", type: 5 },
        { label: "CCIR 493-4 OPEN", type: 4 }, { label: "CCIR 493-4 CODAN", type: 1 },
        { label: "CCIR 493-4 ICOM", type: 2 }, { label: "CCIR 493-4 VERTEX", type: 3 }
    ]
    // Kinds a stored network may have that no network is made with.
    readonly property var storedKindNames: ({ 7: "QUENDAR" })
    readonly property var reportSystems: ["None", "SHARES", "HFLINK"]
    // Empty while adding; the stored network's name while editing.
    property string editedNetwork: ""
    // The stored kind of the network being edited (-1 while adding).
    property var editedType: -1
    // The channels of the network being edited, in scan order.
    property var members: []
    // The positions of the store's lists in name order.
    readonly property var order: NameOrder.positions(networkNames)

    function knownKind(type) {
        for (var i = 0; i < kinds.length; i++)
            if (kinds[i].type === Number(type))
                return kinds[i]
        return null
    }
    function kindLabel(type) {
        var kind = knownKind(type)
        if (kind !== null)
            return kind.label
        var stored = storedKindNames[Number(type)]
        return stored !== undefined ? stored : "type " + type
    }
    // The kinds offered in the dialog: every known one, and the edited
    // network's own when it is none of them.
    readonly property var kindChoices: editedType === -1 || knownKind(editedType) !== null
                                       ? kinds
                                       : kinds.concat([{ label: (storedKindNames[Number(editedType)] !== undefined
                                                                 ? storedKindNames[Number(editedType)]
                                                                 : "Type " + editedType) + " (as stored)",
                                                         type: Number(editedType) }])
    function kindIndex(type) {
        for (var i = 0; i < kindChoices.length; i++)
            if (kindChoices[i].type === Number(type))
                return i
        return 0
    }
    function channelsOf(index) {
        var text = String(networkChannels[index] === undefined ? "" : networkChannels[index]).trim()
        return text === "" ? [] : text.split(",")
    }
    function isAle(type) { return Number(type) === 5 || Number(type) === 6 }
    function rowDetails(i) {
        var dwell = Number(networkDwells[i])
        var text = (dwell > 0 ? "scan " + dwell + " ms" : "not scanned") + "    "
                + channelsOf(i).join(", ")
        if (isAle(networkTypes[i]) && !canCallOnThisNetwork(networkNames[i]))
            text += "    (no primary self address)"
        return text
    }
    function rowText(i) {
        return networkNames[i] + "    " + kindLabel(networkTypes[i]) + "    " + rowDetails(i)
    }

    // "" when the values can be stored; otherwise what the operator is told.
    function check(name) {
        if (name.trim() === "")
            return "A network needs a name."
        if (/[,;\]\r\n]/.test(name))
            return "A network name cannot hold \",\", \";\", \"]\" or a line break."
        if (editedNetwork === "" && networkNames.map(String).indexOf(name) >= 0)
            return "A network named " + name + " already exists."
        return ""
    }

    // `values`: name, type, scan, dwell, sound, preamble, report, voice, tx,
    // filter, channels (a list). "" when sent.
    function save(values) {
        var error = check(values.name)
        if (error !== "")
            return error
        var dwell = values.scan ? values.dwell : -values.dwell
        var channels = values.channels.join(",")
        if (editedNetwork === "")
            backend_stub.newNetwork(values.name, dwell, values.type, values.sound, values.preamble,
                                    values.report, values.voice, values.tx, values.filter, channels)
        else
            backend_stub.modNetwork(values.name, dwell, values.type, values.sound, values.preamble,
                                    values.report, values.voice, values.tx, values.filter, channels)
        backend_stub.getNetworks()
        return ""
    }
    function deleteNetwork(name) {
        backend_stub.deleteNetwork(name)
        backend_stub.getNetworks()
    }

    function moveMember(from, to) {
        if (to < 0 || to >= members.length)
            return
        var list = members.slice()
        var name = list.splice(from, 1)[0]
        list.splice(to, 0, name)
        members = list
    }
    function addMember(name) {
        if (name !== "" && members.indexOf(name) < 0)
            members = members.concat([name])
    }
    function removeMember(index) {
        var list = members.slice()
        list.splice(index, 1)
        members = list
    }
    function freeChannels() {
        return channelNames.map(String).filter(function(n) { return networkPage.members.indexOf(n) < 0 })
    }

    function openNew() {
        editedNetwork = ""
        editedType = -1
        nameField.text = ""
        kindCombo.currentIndex = 0
        scanBox.checked = true
        dwellSpin.value = 200
        soundSpin.value = 0
        preambleSpin.value = 10
        reportCombo.currentIndex = 0
        voiceBox.checked = false
        txBox.checked = true
        filterBox.checked = false
        members = []
        errorLabel.text = ""
        networkDialog.open()
    }
    function openEdit(index) {
        editedNetwork = String(networkNames[index])
        editedType = Number(networkTypes[index])
        nameField.text = editedNetwork
        kindCombo.currentIndex = kindIndex(editedType)
        var dwell = Number(networkDwells[index])
        scanBox.checked = dwell > 0
        dwellSpin.value = dwell === 0 ? 200 : Math.abs(dwell)
        soundSpin.value = Number(networkSounds[index])
        preambleSpin.value = Number(networkPreambles[index])
        reportCombo.currentIndex = Math.max(0, reportSystems.indexOf(String(networkReports[index])))
        voiceBox.checked = networkVoices[index] === true
        txBox.checked = networkTxs[index] === true
        filterBox.checked = networkFilterShortAddrs[index] === true
        members = channelsOf(index)
        errorLabel.text = ""
        networkDialog.open()
    }
    function accept() {
        var error = save({
            name: nameField.text, type: kindChoices[kindCombo.currentIndex].type, scan: scanBox.checked,
            dwell: dwellSpin.value, sound: soundSpin.value, preamble: preambleSpin.value,
            report: reportCombo.currentText, voice: voiceBox.checked, tx: txBox.checked,
            filter: filterBox.checked, channels: members
        })
        errorLabel.text = error
        if (error === "")
            networkDialog.close()
    }

    Connections {
        target: backend_stub
        function onNetworkDbError(errorstr) {
            storeErrorDialog.text = String(errorstr)
            storeErrorDialog.open()
        }
    }

    Component.onCompleted: {
        backend_stub.getChannels()
        backend_stub.getNetworks()
        backend_stub.getAllAddresses()
        stop_alerts()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10

        Button {
            objectName: "addNetworkButton"
            text: "Add Network"
            onClicked: networkPage.openNew()
        }

        ListView {
            id: networkList
            objectName: "networkList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: networkPage.order.length
            ScrollBar.vertical: ScrollBar {}
            delegate: SwipeDelegate {
                id: networkRow
                objectName: "networkRow" + index
                // The position in the store's lists.
                readonly property int stored: networkPage.order[index]
                width: networkList.width
                // The name and kind on a line of their own, the rest below.
                contentItem: Column {
                    Label {
                        objectName: "rowTitle"
                        width: parent.width
                        text: networkNames[networkRow.stored] + "    " + networkPage.kindLabel(networkTypes[networkRow.stored])
                        textFormat: Text.PlainText
                        font.bold: true
                        color: foregroundColor
                        wrapMode: Text.Wrap
                    }
                    Label {
                        width: parent.width
                        text: networkPage.rowDetails(networkRow.stored)
                        textFormat: Text.PlainText
                        color: foregroundColor
                        elide: Text.ElideRight
                    }
                }
                swipe.right: Button {
                    text: "Delete"
                    height: networkRow.height
                    anchors.right: parent.right
                    onClicked: networkPage.deleteNetwork(String(networkNames[networkRow.stored]))
                }
                onClicked: networkPage.openEdit(stored)
            }
        }
    }

    Dialog {
        id: networkDialog
        objectName: "networkDialog"
        title: networkPage.editedNetwork === "" ? "New Network" : "Edit Network"
        anchors.centerIn: parent
        modal: true
        footer: DialogButtonBox {
            Button {
                objectName: "saveButton"
                text: "Save"
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: networkPage.accept()
            }
            Button {
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        Flickable {
            implicitWidth: 420
            implicitHeight: Math.min(form.implicitHeight, networkPage.height - 160)
            contentHeight: form.implicitHeight
            clip: true
            ScrollBar.vertical: ScrollBar {}
            ColumnLayout {
                id: form
                width: parent.width
                GridLayout {
                    columns: 2
                    Label { text: "Name" }
                    TextField {
                        id: nameField
                        objectName: "nameField"
                        maximumLength: 40
                        readOnly: networkPage.editedNetwork !== ""
                    }
                    Label { text: "Kind" }
                    ComboBox {
                        id: kindCombo
                        objectName: "kindCombo"
                        model: networkPage.kindChoices.map(function(k) { return k.label })
                        // Wide enough for the longest kind, in the box and its list.
                        Layout.minimumWidth: longestKind.width + leftPadding + rightPadding + indicator.width + 16
                        TextMetrics {
                            id: longestKind
                            font: kindCombo.font
                            text: networkPage.kindChoices.map(function(k) { return k.label })
                                  .reduce(function(a, b) { return b.length > a.length ? b : a }, "")
                        }
                    }
                    CheckBox { id: scanBox; objectName: "scanBox"; text: "Scan, dwell (ms)" }
                    SpinBox {
                        id: dwellSpin
                        objectName: "dwellSpin"
                        from: 100; to: 1500; stepSize: 10; value: 200
                        editable: true
                        enabled: scanBox.checked
                    }
                    Label { text: "Sounding every (min, 0 off)" }
                    SpinBox { id: soundSpin; objectName: "soundSpin"; from: 0; to: 300; editable: true }
                    Label { text: "Calling cycle (s)" }
                    SpinBox { id: preambleSpin; objectName: "preambleSpin"; from: 0; to: 60; value: 10; editable: true }
                    Label { text: "Activity reports" }
                    ComboBox { id: reportCombo; objectName: "reportCombo"; model: networkPage.reportSystems }
                }
                CheckBox { id: voiceBox; objectName: "voiceBox"; text: "Voice permitted" }
                CheckBox { id: txBox; objectName: "txBox"; text: "Transmit enabled"; checked: true }
                // What the engine filters with the network's flag: the
                // activity reports of what it hears there.
                CheckBox {
                    id: filterBox
                    objectName: "filterBox"
                    text: "Keep short addresses out of reports"
                    ToolTip.text: "Activity reports (SHARES, HFLINK) leave out senders shorter than 4 characters heard on this network"
                    ToolTip.visible: hovered
                }
                Label { text: "Channels, in scan order" }
                Repeater {
                    id: memberRepeater
                    model: networkPage.members
                    delegate: RowLayout {
                        Label { text: modelData; textFormat: Text.PlainText; Layout.fillWidth: true }
                        ToolButton { text: "\u25B2"; onClicked: networkPage.moveMember(index, index - 1) }
                        ToolButton { text: "\u25BC"; onClicked: networkPage.moveMember(index, index + 1) }
                        ToolButton { text: "Remove"; onClicked: networkPage.removeMember(index) }
                    }
                }
                RowLayout {
                    ComboBox {
                        id: channelChoice
                        objectName: "channelChoice"
                        model: networkDialog.opened ? networkPage.freeChannels() : []
                        Layout.fillWidth: true
                    }
                    Button {
                        objectName: "addMemberButton"
                        text: "Add Channel"
                        enabled: channelChoice.count > 0
                        onClicked: networkPage.addMember(channelChoice.currentText)
                    }
                }
                Label {
                    id: errorLabel
                    objectName: "networkError"
                    color: "#F44336"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    visible: text !== ""
                }
            }
        }
    }

    AppDialog {
        id: storeErrorDialog
        objectName: "storeErrorDialog"
        title: "Networks"
        standardButtons: Dialog.Ok
    }
}
