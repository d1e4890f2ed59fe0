import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import "frequency_range.js" as FrequencyRange
import "name_order.js" as NameOrder

// The station's channels: name, frequency, mode, whether the station may
// transmit on it, whether the radio scans it, whether it is a traffic
// channel (offered inside an ALE link to move the traffic to, and never
// scanned), and the scan networks it belongs to. The list is what the
// channel store answers, in name order so that an edit, which the store
// files last, leaves every row where it was; every change is sent to the
// store and the list asked for again. A channel's membership lives in the
// networks' channel lists, so joining or leaving a network rewrites that
// network. The band groups that set the channels' band enables open from
// "Bands".
SettingsSubPage {
    id: channelPage
    objectName: "channelSettingsPage"
    title: "Channels"

    readonly property var modes: ["USB", "LSB", "FM", "AM"]
    readonly property real lowestKhz: FrequencyRange.lowestHz / 1000
    readonly property real highestKhz: FrequencyRange.highestHz / 1000
    // The positions of the store's lists in name order.
    readonly property var order: NameOrder.positions(channelNames)
    // Empty while adding; the stored channel's name while editing.
    property string editedChannel: ""
    property string lastError: ""

    function networksOf(channel) {
        var out = []
        for (var i = 0; i < networkNames.length; i++)
            if (channelsOfNetwork(i).indexOf(channel) >= 0)
                out.push(String(networkNames[i]))
        return out
    }
    function channelsOfNetwork(i) {
        var text = String(networkChannels[i] === undefined ? "" : networkChannels[i]).trim()
        return text === "" ? [] : text.split(",")
    }
    function khzText(hz) { return String(Number(hz) / 1000) }
    function rowText(i) {
        var flags = (channelTxs[i] === true ? [] : ["RX only"])
                .concat(channelTraffics[i] === true ? ["traffic"] : Number(channelScans[i]) !== 0 ? [] : ["not scanned"])
        return [channelNames[i], khzText(channelFrequencies[i]) + " kHz", channelModes[i]].concat(flags)
                .concat([networksOf(String(channelNames[i])).join(", ")]).join("    ")
    }

    // "" when the values can be stored; otherwise what the operator is told.
    function check(name, khzText) {
        if (name.trim() === "")
            return "A channel needs a name."
        if (/[,;\]\r\n]/.test(name))
            return "A channel name cannot hold \",\", \";\", \"]\" or a line break."
        if (editedChannel === "" && channelNames.map(String).indexOf(name) >= 0)
            return "A channel named " + name + " already exists."
        var khz = Number(String(khzText).trim())
        if (String(khzText).trim() === "" || !isFinite(khz) || khz < lowestKhz || khz > highestKhz)
            return "The frequency must be between " + lowestKhz + " and " + highestKhz + " kHz."
        return ""
    }

    // Stores the channel and its networks; "" when sent. `flags`: scan and
    // traffic, each true or false.
    function save(name, khzText, mode, tx, memberOf, flags) {
        var error = check(name, khzText)
        if (error !== "")
            return error
        var hz = Math.round(Number(String(khzText).trim()) * 1000)
        var i = channelNames.map(String).indexOf(name)
        if (editedChannel === "") {
            // A new channel's band enables follow its band's on the next
            // band change; until then it is open both ways.
            backend_stub.newChannel(name, hz, mode, flags.scan, tx, true, true, flags.traffic)
        } else {
            // The band enables, which the page does not edit, stay as stored.
            backend_stub.modChannel(name, hz, mode, flags.scan, tx,
                                    channelBandRxEnables[i] !== false, channelBandTxEnables[i] !== false,
                                    flags.traffic)
        }
        setMembership(name, memberOf)
        refresh()
        return ""
    }

    function deleteChannel(name) {
        backend_stub.deleteChannel(name)
        setMembership(name, [])
        refresh()
    }

    // Rewrites each network whose list gains or loses the channel.
    function setMembership(channel, memberOf) {
        for (var i = 0; i < networkNames.length; i++) {
            var list = channelsOfNetwork(i)
            var at = list.indexOf(channel)
            var wanted = memberOf.indexOf(String(networkNames[i])) >= 0
            if (wanted === (at >= 0))
                continue
            if (wanted)
                list.push(channel)
            else
                list.splice(at, 1)
            backend_stub.modNetwork(networkNames[i], Number(networkDwells[i]), Number(networkTypes[i]),
                                    Number(networkSounds[i]), Number(networkPreambles[i]),
                                    String(networkReports[i]), networkVoices[i] === true,
                                    networkTxs[i] === true, networkFilterShortAddrs[i] === true,
                                    list.join(","))
        }
    }

    function refresh() {
        backend_stub.getChannels()
        backend_stub.getNetworks()
    }

    function openNew() {
        editedChannel = ""
        nameField.text = ""
        frequencyField.text = ""
        modeCombo.currentIndex = 0
        txBox.checked = true
        scanBox.checked = true
        trafficBox.checked = false
        showMembership([])
        errorLabel.text = ""
        channelDialog.open()
    }
    function openEdit(index) {
        var name = String(channelNames[index])
        editedChannel = name
        nameField.text = name
        frequencyField.text = khzText(channelFrequencies[index])
        modeCombo.currentIndex = Math.max(0, modes.indexOf(String(channelModes[index])))
        txBox.checked = channelTxs[index] === true
        scanBox.checked = Number(channelScans[index]) !== 0
        trafficBox.checked = channelTraffics[index] === true
        showMembership(networksOf(name))
        errorLabel.text = ""
        channelDialog.open()
    }
    function networkBox(i) { return networkRepeater.itemAt(i) }
    // Each box shows the channel's membership anew: a box the operator
    // ticked before no longer follows its binding.
    function showMembership(names) {
        networkBoxes.members = names
        for (var i = 0; i < networkRepeater.count; i++)
            networkBox(i).checked = names.indexOf(networkBox(i).text) >= 0
    }
    function accept() {
        var members = []
        for (var i = 0; i < networkRepeater.count; i++) {
            var box = networkRepeater.itemAt(i)
            if (box.checked)
                members.push(box.text)
        }
        var error = save(nameField.text, frequencyField.text, modeCombo.currentText, txBox.checked, members,
                         { scan: scanBox.checked, traffic: trafficBox.checked })
        errorLabel.text = error
        if (error === "")
            channelDialog.close()
    }

    Connections {
        target: backend_stub
        function onChannelDbError(errorstr) {
            channelPage.lastError = String(errorstr)
            storeErrorDialog.text = channelPage.lastError
            storeErrorDialog.open()
        }
    }

    Component.onCompleted: {
        refresh()
        stop_alerts()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10

        RowLayout {
            Button {
                objectName: "addChannelButton"
                text: "Add Channel"
                onClicked: channelPage.openNew()
            }
            Button {
                objectName: "bandsButton"
                text: "Bands"
                ToolTip.text: "Band groups: the receive and transmit enables of the channels inside them"
                ToolTip.visible: hovered
                onClicked: {
                    if (channelPage.StackView.view)
                        channelPage.StackView.view.push("qrc:/qml/BandSettingsPage.qml")
                }
            }
        }

        ListView {
            id: channelList
            objectName: "channelList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: channelPage.order.length
            ScrollBar.vertical: ScrollBar {}
            delegate: SwipeDelegate {
                id: channelRow
                objectName: "channelRow" + index
                // The position in the store's lists.
                readonly property int stored: channelPage.order[index]
                width: channelList.width
                contentItem: Label {
                    text: channelPage.rowText(channelRow.stored)
                    textFormat: Text.PlainText
                    color: foregroundColor
                    elide: Text.ElideRight
                }
                swipe.right: Button {
                    text: "Delete"
                    height: channelRow.height
                    anchors.right: parent.right
                    onClicked: channelPage.deleteChannel(String(channelNames[channelRow.stored]))
                }
                onClicked: channelPage.openEdit(stored)
            }
        }
    }

    Dialog {
        id: channelDialog
        objectName: "channelDialog"
        title: channelPage.editedChannel === "" ? "New Channel" : "Edit Channel"
        anchors.centerIn: parent
        modal: true
        // Save checks first and keeps the dialog open on a refusal.
        footer: DialogButtonBox {
            Button {
                objectName: "saveButton"
                text: "Save"
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: channelPage.accept()
            }
            Button {
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        ColumnLayout {
            GridLayout {
                columns: 2
                Label { text: "Name" }
                TextField {
                    id: nameField
                    objectName: "nameField"
                    maximumLength: 40
                    readOnly: channelPage.editedChannel !== ""
                }
                Label { text: "Frequency (kHz)" }
                TextField {
                    id: frequencyField
                    objectName: "frequencyField"
                    placeholderText: "7102.0"
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                }
                Label { text: "Mode" }
                ComboBox { id: modeCombo; objectName: "modeCombo"; model: channelPage.modes }
            }
            CheckBox { id: txBox; objectName: "txBox"; text: "Transmit allowed"; checked: true }
            CheckBox {
                id: scanBox
                objectName: "scanBox"
                text: "Scanned"
                checked: true
                ToolTip.text: "The radio scans this channel with its networks"
                ToolTip.visible: hovered
            }
            CheckBox {
                id: trafficBox
                objectName: "trafficBox"
                text: "Traffic channel"
                ToolTip.text: "Offered inside an ALE link to move the traffic to; the radio does not scan it"
                ToolTip.visible: hovered
            }
            Label { text: "Networks"; visible: networkNames.length > 0 }
            Flow {
                id: networkBoxes
                objectName: "networkBoxes"
                property var members: []
                Layout.preferredWidth: 320
                Repeater {
                    id: networkRepeater
                    model: networkNames
                    delegate: CheckBox {
                        objectName: "networkBox" + index
                        text: String(modelData)
                        checked: networkBoxes.members.indexOf(String(modelData)) >= 0
                    }
                }
            }
            Label {
                id: errorLabel
                objectName: "channelError"
                color: "#F44336"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                Layout.preferredWidth: 320
                visible: text !== ""
            }
        }
    }

    AppDialog {
        id: storeErrorDialog
        objectName: "storeErrorDialog"
        title: "Channels"
        standardButtons: Dialog.Ok
    }
}
