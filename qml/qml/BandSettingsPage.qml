import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The band groups: named frequency ranges with a receive and a transmit
// enable that every channel inside them takes. Limits are entered in kHz
// and stored in Hz; a band may not overlap another (ranges are closed, so
// two bands sharing an edge overlap). After each change the channels'
// enables are brought in step.
Page {
    id: bandPage
    objectName: "bandSettingsPage"
    background: Rectangle { color: backgroundColor }

    // The largest frequency the band table holds (a 32-bit integer of Hz).
    readonly property real maxHz: 2147483647

    // Hz from a kHz text, or NaN when the text is no usable limit.
    function hzFromKhz(text) {
        var t = String(text).trim()
        if (!/^[0-9]+(\.[0-9]*)?$/.test(t))
            return NaN
        var hz = Math.round(Number(t) * 1000)
        if (!isFinite(hz) || hz > maxHz)
            return NaN
        return hz
    }

    function overlapsAnother(name, start, stop) {
        var bands = bandModel.getBands()
        for (var b = 0; b + 4 < bands.length; b += 5) {
            if (bands[b] === name)
                continue
            if (start <= bands[b + 2] && bands[b + 1] <= stop)
                return true
        }
        return false
    }

    // Stores a new or changed band; "" when stored, else the reason shown
    // to the operator (nothing is stored then).
    function saveBand(name, startText, stopText, rx, tx, isNew) {
        var start = hzFromKhz(startText)
        var stop = hzFromKhz(stopText)
        if (isNaN(start) || isNaN(stop) || start >= stop)
            return "Invalid band limits!"
        if (overlapsAnother(name, start, stop))
            return "Band groups cannot overlap!"
        if (isNew) {
            if (bandModel.newBand(name, start, stop, rx ? 1 : 0, tx ? 1 : 0) !== 0)
                return "Band already exists!"
        } else {
            bandModel.modBand(name, start, stop, rx ? 1 : 0, tx ? 1 : 0)
        }
        bandEnables.apply()
        return ""
    }

    function deleteBand(name) {
        bandModel.deleteBand(name)
        bandEnables.apply()
    }

    function openNew() {
        bandDialog.isNew = true
        nameField.text = ""
        startField.text = ""
        stopField.text = ""
        rxBox.checked = true
        txBox.checked = true
        bandDialog.open()
    }
    function openEdit(name) {
        var band = bandModel.findBand(name)
        if (band.length < 5)
            return
        bandDialog.isNew = false
        nameField.text = band[0]
        startField.text = String(band[1] / 1000)
        stopField.text = String(band[2] / 1000)
        rxBox.checked = Number(band[3]) !== 0
        txBox.checked = Number(band[4]) !== 0
        bandDialog.open()
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                text: "Back"
                onClicked: bandPage.StackView.view.pop()
            }
            Label {
                text: "Bands"
                font.bold: true
                horizontalAlignment: Qt.AlignHCenter
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "addBandButton"
                text: "Add"
                onClicked: bandPage.openNew()
            }
        }
    }

    ListView {
        id: bandList
        objectName: "bandList"
        anchors.fill: parent
        clip: true
        model: bandModel
        delegate: ItemDelegate {
            width: bandList.width
            contentItem: Label {
                text: name + "    " + (start_frequency / 1000) + " - " + (stop_frequency / 1000)
                      + " kHz" + (rx_enable ? "   RX" : "") + (tx_enable ? "   TX" : "")
                textFormat: Text.PlainText
                color: foregroundColor
            }
            onClicked: bandPage.openEdit(name)
        }
    }

    Dialog {
        id: bandDialog
        objectName: "bandDialog"
        property bool isNew: true
        title: isNew ? "New Band" : "Edit Band"
        anchors.centerIn: parent
        modal: true
        standardButtons: Dialog.Save | Dialog.Cancel
        GridLayout {
            columns: 2
            Label { text: "Name" }
            TextField { id: nameField; objectName: "bandName"; readOnly: !bandDialog.isNew }
            Label { text: "Start (kHz)" }
            TextField { id: startField; objectName: "bandStart"; inputMethodHints: Qt.ImhFormattedNumbersOnly }
            Label { text: "Stop (kHz)" }
            TextField { id: stopField; objectName: "bandStop"; inputMethodHints: Qt.ImhFormattedNumbersOnly }
            CheckBox { id: rxBox; objectName: "bandRx"; text: "Receive" }
            CheckBox { id: txBox; objectName: "bandTx"; text: "Transmit" }
            Button {
                objectName: "deleteBandButton"
                text: "Delete"
                visible: !bandDialog.isNew
                onClicked: {
                    bandPage.deleteBand(nameField.text)
                    bandDialog.close()
                }
            }
        }
        onAccepted: {
            var error = bandPage.saveBand(nameField.text, startField.text, stopField.text,
                                          rxBox.checked, txBox.checked, isNew)
            if (error !== "") {
                bandErrorDialog.text = error
                bandErrorDialog.open()
            }
        }
    }

    AppDialog {
        id: bandErrorDialog
        objectName: "bandErrorDialog"
        title: "Bands"
        standardButtons: Dialog.Ok
    }
}
