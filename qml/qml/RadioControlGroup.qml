import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The transceiver: which radio is attached, how its CAT port is set up and
// how the transmitter is keyed, with "Save and Test" that stores the
// choices and opens the radio. The test only talks to the radio over CAT;
// the one transmission it makes is the short tune tone on the current
// channel once the radio has answered. Stored values fill the controls
// without being sent again; only the operator's own actions store.
GroupBox {
    id: radioGroup
    objectName: "radioControlGroup"
    title: "Radio"

    // Lists from the engine.
    property var radios: []
    property var serialDevices: []
    property var pttDevices: []

    // What the store holds, for entries whose list has not arrived yet.
    property string storedRadio: ""
    property string storedCatPort: ""
    property string storedPttDevice: ""

    // The test's pauses, in milliseconds.
    property int openDelayMs: 100
    property int responseTimeoutMs: 6000
    property int settleMs: 3000

    readonly property var baudRates: ["1200", "2400", "4800", "9600", "14400", "19200", "38400",
                                      "57600", "115200"]
    readonly property var settingKeys: [
        "radioType", "pttMethod", "pttDevice", "catSerialDeviceBaud", "catSerialDeviceBits",
        "catSerialDeviceParity", "catSerialDeviceStopBits", "catSerialDeviceRtsCts",
        "catSerialDevice", "dataModeBehavior", "pullRTSHigh", "pullDTRHigh"
    ]

    readonly property string radioName: radioCombo.currentIndex >= 0 ? radioCombo.currentText : storedRadio
    readonly property bool isIcom: radioName.indexOf("Icom") === 0
    readonly property bool isFlRig: radioName.indexOf("FlRig") === 0
    readonly property bool isNone: radioName === "None"
    readonly property bool isFixed: radioName === "Fixed / External Control"
    readonly property bool isSdr: radioName.indexOf("Pluto") === 0 || radioName.indexOf("SDR") === 0
    readonly property bool showDataMode: !isSdr && radioName.indexOf("Fixed") !== 0
    readonly property bool showCat: !isNone && !isSdr && !isFlRig && radioName.indexOf("Fixed") !== 0
    readonly property bool showPtt: !isNone && !isSdr && !isFlRig
    readonly property bool showSave: !isNone && !isFixed

    // The CAT port and the auxiliary keying device, for the tuner and
    // antenna switch to stay off them.
    readonly property string catPort: catPortCombo.currentIndex >= 0 ? catPortCombo.currentText : storedCatPort
    readonly property string pttMethod: pttButtons.checkedButton ? pttButtons.checkedButton.text : ""
    readonly property string auxDevice: pttDeviceCombo.currentIndex >= 0 ? pttDeviceCombo.currentText
                                                                          : storedPttDevice

    // The test: running, its status text, and how far it got.
    property bool testing: false
    property string testStatus: ""
    property bool channelUpSent: false
    property bool openedSeen: false

    function truth(value) { return value === "true" || value === "1" }

    // The serial port a keying-device entry names: "serial <port> using
    // RTS" or "... using DTR"; a USB HID ("cmedia ...") entry names none.
    function portOfPttDevice(entry) {
        var m = /^serial (.*) using (RTS|DTR)$/.exec(String(entry))
        return m ? m[1] : ""
    }

    // Only an Icom radio has a CI-V address; an entry of other than two
    // digits stands for the radio's own.
    function civText() {
        var t = civField.text.trim()
        return isIcom && t.length === 2 ? t.toUpperCase() : "FF"
    }
    function flrigAddress() {
        var host = ipField.text.trim() !== "" ? ipField.text.trim() : "127.0.0.1"
        var port = portField.text.trim() !== "" ? portField.text.trim() : "12345"
        return host + ":" + port
    }
    function radioTypeText() {
        return radioName + "@" + (isFlRig ? flrigAddress() : civText())
    }

    function load() {
        backend_stub.getSerialDevices()
        backend_stub.getPttDevices()
        backend_stub.getSupportedRadios()
        for (var k = 0; k < settingKeys.length; k++)
            backend_stub.getSetting(settingKeys[k])
    }
    function rescanDevices() {
        backend_stub.getSerialDevices()
        backend_stub.getPttDevices()
    }

    function selectRadio(text) {
        var at = text.indexOf("@")
        var name = at >= 0 ? text.substring(0, at) : text
        var rest = at >= 0 ? text.substring(at + 1) : ""
        storedRadio = name
        radioCombo.currentIndex = radios.indexOf(name)
        if (name.indexOf("FlRig") === 0) {
            var colon = rest.indexOf(":")
            ipField.text = colon >= 0 ? rest.substring(0, colon) : rest
            portField.text = colon >= 0 ? rest.substring(colon + 1) : ""
        } else if (name.indexOf("Icom") === 0) {
            civField.text = rest
        }
    }
    function selectIn(combo, list, text) { combo.currentIndex = list.indexOf(text) }
    function selectMethod(method) {
        var buttons = [vox, cat, dtr, rts, aux]
        for (var i = 0; i < buttons.length; i++)
            if (buttons[i].text === method)
                buttons[i].checked = true
    }

    function settingReceived(name, value) {
        if (settingKeys.indexOf(name) < 0 || value === undefined || value === null)
            return
        var text = String(value)
        if (text === "")
            return
        switch (name) {
        case "radioType": selectRadio(text); break
        case "pttMethod": selectMethod(text); break
        case "pttDevice":
            storedPttDevice = text
            selectIn(pttDeviceCombo, pttDevices, text)
            break
        case "catSerialDevice":
            storedCatPort = text
            selectIn(catPortCombo, serialDevices, text)
            break
        case "catSerialDeviceBaud": selectIn(baudCombo, baudRates, text); break
        case "catSerialDeviceBits": bitsCombo.currentIndex = ["7", "8"].indexOf(text); break
        case "catSerialDeviceParity": parityCombo.currentIndex = ["0", "1", "2"].indexOf(text); break
        case "catSerialDeviceStopBits": stopCombo.currentIndex = ["1", "2"].indexOf(text); break
        case "catSerialDeviceRtsCts": flowBox.checked = truth(text); break
        case "pullRTSHigh": pullRtsBox.checked = truth(text); break
        case "pullDTRHigh": pullDtrBox.checked = truth(text); break
        case "dataModeBehavior":
            var mode = Number(text)
            if (mode === 0 || mode === 1 || mode === 2)
                dataModeCombo.currentIndex = mode
            break
        }
    }

    // ---- operator actions ----

    function radioChosen() {
        backend_stub.modSetting("radioType", radioTypeText())
        // No radio under control: only the radio's own VOX can key it, and
        // the methods of an earlier radio (CAT, a port line) are not
        // offered to be changed.
        if (isNone) {
            vox.checked = true
            backend_stub.modSetting("pttMethod", "VOX")
        }
    }
    function flowControlChanged(on) {
        backend_stub.modSetting("catSerialDeviceRtsCts", on ? "1" : "0")
        pullRtsBox.checked = false
        pullDtrBox.checked = false
        backend_stub.modSetting("pullRTSHigh", "0")
        backend_stub.modSetting("pullDTRHigh", "0")
    }
    function pttDeviceChosen(entry) {
        if (catPort !== "" && portOfPttDevice(entry) === catPort) {
            pttDeviceCombo.currentIndex = -1
            storedPttDevice = ""
            pttProblemDialog.open()
            return
        }
        backend_stub.modSetting("pttDevice", entry)
    }

    function saveAndTest() {
        backend_stub.modSetting("radioType", radioTypeText())
        if (catPortCombo.currentIndex >= 0)
            backend_stub.modSetting("catSerialDevice", catPortCombo.currentText)
        backend_stub.modSetting("catSerialDeviceBaud", baudCombo.currentText)
        backend_stub.modSetting("catSerialDeviceBits", ["7", "8"][bitsCombo.currentIndex])
        backend_stub.modSetting("catSerialDeviceParity", String(parityCombo.currentIndex))
        backend_stub.modSetting("catSerialDeviceStopBits", ["1", "2"][stopCombo.currentIndex])
        backend_stub.modSetting("catSerialDeviceRtsCts", flowBox.checked ? "1" : "0")
        backend_stub.modSetting("pullRTSHigh", pullRtsBox.checked ? "1" : "0")
        backend_stub.modSetting("pullDTRHigh", pullDtrBox.checked ? "1" : "0")
        var method = pttMethod
        if (isSdr || isFlRig)
            method = "CAT"
        else if (method === "DTR" && (flowBox.checked || pullDtrBox.checked))
            method = ""
        else if (method === "RTS" && (flowBox.checked || pullRtsBox.checked))
            method = ""
        if (method !== "")
            backend_stub.modSetting("pttMethod", method)
        if (method === "AUX") {
            if (auxDevice !== "")
                backend_stub.modSetting("pttDevice", auxDevice)
        } else {
            backend_stub.modSetting("pttDevice", "None")
        }
        testing = true
        channelUpSent = false
        openedSeen = false
        testStatus = "Initializing, please wait..."
        openTimer.restart()
    }
    function endTest(text) {
        testStatus = text
        testing = false
        openTimer.stop()
        responseTimer.stop()
        settleTimer.stop()
    }

    Timer {
        id: openTimer
        objectName: "openTimer"
        interval: radioGroup.openDelayMs
        onTriggered: {
            backend_stub.openCat()
            responseTimer.restart()
        }
    }
    Timer {
        id: responseTimer
        objectName: "responseTimer"
        interval: radioGroup.responseTimeoutMs
        onTriggered: radioGroup.endTest("Radio is not responding...")
    }
    Timer {
        id: settleTimer
        objectName: "settleTimer"
        interval: radioGroup.settleMs
        onTriggered: {
            if (!radioGroup.testing)
                return
            if (currentFreq > 0) {
                backend_stub.setFrequency(currentFreq)
                backend_stub.send_tune(currentChannel, 5000)
            } else {
                radioGroup.endTest("Test complete.\nNOTE: test PTT after you setup channels!")
            }
        }
    }

    Connections {
        target: backend_stub
        function onRadioControllerGetSupportedRadios(list) {
            radioGroup.radios = list
            radioCombo.currentIndex = radioGroup.radios.indexOf(radioGroup.storedRadio)
        }
        function onRadioControllerGetSerialDevices(list) {
            radioGroup.serialDevices = list
            catPortCombo.currentIndex = radioGroup.serialDevices.indexOf(radioGroup.storedCatPort)
        }
        function onRadioControllerGetPttDevices(list) {
            radioGroup.pttDevices = list
            pttDeviceCombo.currentIndex = radioGroup.pttDevices.indexOf(radioGroup.storedPttDevice)
        }
        function onSettingsDbGetSetting(config_name, config_value) {
            radioGroup.settingReceived(String(config_name), config_value)
        }
        function onCatConnected() {
            if (!radioGroup.testing || radioGroup.channelUpSent)
                return
            radioGroup.channelUpSent = true
            radioGroup.testStatus = "Initialized, checking radio..."
            backend_stub.channelUp()
        }
        function onCatStatus(msg) {
            // A second "Opened" must not start a second tune.
            if (!radioGroup.testing || msg !== "Opened" || radioGroup.openedSeen)
                return
            radioGroup.openedSeen = true
            responseTimer.stop()
            backend_stub.getRadioCaps()
            settleTimer.restart()
        }
        function onCatError(msg) {
            if (radioGroup.testing)
                radioGroup.endTest("Error: " + msg)
        }
        function onTxActive() {
            if (radioGroup.testing)
                radioGroup.testStatus = "Sending TUNE tone,\ncheck that radio is Transmitting"
        }
        function onTxComplete() {
            if (radioGroup.testing)
                radioGroup.endTest("Test complete.")
        }
        function onLinkFailed(failmsg) {
            if (radioGroup.testing)
                radioGroup.endTest("Error during TX.")
        }
    }

    Dialog {
        id: pttProblemDialog
        objectName: "pttProblemDialog"
        title: "Settings Problem"
        anchors.centerIn: Overlay.overlay
        width: 320
        modal: true
        standardButtons: Dialog.Ok
        Label { text: "CAT and PTT must use\ndifferent devices!" }
    }

    ColumnLayout {
        anchors.fill: parent
        Label { text: "Radio"; color: foregroundColor }
        ComboBox {
            id: radioCombo
            objectName: "radioCombo"
            model: radioGroup.radios
            currentIndex: -1
            Layout.fillWidth: true
            onActivated: radioGroup.radioChosen()
        }
        Label { text: "CIV Address (Hex)"; color: foregroundColor; visible: radioGroup.isIcom }
        TextField {
            id: civField
            objectName: "civField"
            visible: radioGroup.isIcom
            placeholderText: "DEFAULT"
            validator: RegExpValidator { regExp: /[0-9A-Fa-f]*/ }
        }
        Label { text: "IP Address"; color: foregroundColor; visible: radioGroup.isFlRig }
        TextField {
            id: ipField
            objectName: "ipField"
            visible: radioGroup.isFlRig
            placeholderText: "127.0.0.1"
            maximumLength: 15
        }
        Label { text: "Port Number"; color: foregroundColor; visible: radioGroup.isFlRig }
        TextField {
            id: portField
            objectName: "portField"
            visible: radioGroup.isFlRig
            placeholderText: "12345"
            maximumLength: 12
            validator: RegExpValidator { regExp: /[0-9]*/ }
        }
        ComboBox {
            id: dataModeCombo
            objectName: "dataModeCombo"
            visible: radioGroup.showDataMode
            model: ["Always use DATA mode", "Never use DATA mode", "VOICE mode after linkup"]
            Layout.fillWidth: true
            onActivated: backend_stub.modSetting("dataModeBehavior", String(currentIndex))
        }

        GroupBox {
            objectName: "catGroup"
            title: "Radio Control Interface"
            visible: radioGroup.showCat
            Layout.fillWidth: true
            GridLayout {
                anchors.fill: parent
                columns: 2
                Label { text: "Serial port"; color: foregroundColor }
                ComboBox {
                    id: catPortCombo
                    objectName: "catPortCombo"
                    model: radioGroup.serialDevices
                    currentIndex: -1
                    Layout.fillWidth: true
                    onActivated: {
                        radioGroup.storedCatPort = currentText
                        backend_stub.modSetting("catSerialDevice", currentText)
                    }
                }
                Label { text: "Baud Rate"; color: foregroundColor }
                ComboBox {
                    id: baudCombo
                    objectName: "baudCombo"
                    model: radioGroup.baudRates
                    currentIndex: 5
                }
                Label { text: "Data Bits"; color: foregroundColor }
                ComboBox {
                    id: bitsCombo
                    objectName: "bitsCombo"
                    model: ["Seven", "Eight"]
                    currentIndex: 1
                }
                Label { text: "Parity"; color: foregroundColor }
                ComboBox {
                    id: parityCombo
                    objectName: "parityCombo"
                    model: ["NONE", "ODD", "EVEN"]
                    currentIndex: 0
                }
                Label { text: "Stop Bits"; color: foregroundColor }
                ComboBox {
                    id: stopCombo
                    objectName: "stopCombo"
                    model: ["One", "Two"]
                    currentIndex: 0
                }
                CheckBox {
                    id: flowBox
                    objectName: "flowControlBox"
                    text: "RTS/CTS flow control"
                    Layout.columnSpan: 2
                    onToggled: radioGroup.flowControlChanged(checked)
                }
                CheckBox {
                    id: pullRtsBox
                    objectName: "pullRtsBox"
                    text: "Pull RTS High"
                    visible: !flowBox.checked
                    Layout.columnSpan: 2
                    onToggled: backend_stub.modSetting("pullRTSHigh", checked ? "1" : "0")
                }
                CheckBox {
                    id: pullDtrBox
                    objectName: "pullDtrBox"
                    text: "Pull DTR High"
                    visible: !flowBox.checked
                    Layout.columnSpan: 2
                    onToggled: backend_stub.modSetting("pullDTRHigh", checked ? "1" : "0")
                }
                ToolButton {
                    objectName: "catRescanButton"
                    text: "Re-scan Devices"
                    onClicked: radioGroup.rescanDevices()
                }
            }
        }

        GroupBox {
            objectName: "pttGroup"
            title: "PTT Method"
            visible: radioGroup.showPtt
            Layout.fillWidth: true
            ButtonGroup {
                id: pttButtons
                onClicked: backend_stub.modSetting("pttMethod", button.text)
            }
            ColumnLayout {
                anchors.fill: parent
                RadioButton {
                    id: vox
                    objectName: "pttVox"
                    text: "VOX"
                    ButtonGroup.group: pttButtons
                }
                RadioButton {
                    id: cat
                    objectName: "pttCat"
                    text: "CAT"
                    checked: true
                    visible: !radioGroup.isNone && !radioGroup.isFixed
                    ButtonGroup.group: pttButtons
                }
                RadioButton {
                    id: dtr
                    objectName: "pttDtr"
                    text: "DTR"
                    visible: !flowBox.checked && !pullDtrBox.checked && !radioGroup.isNone && !radioGroup.isFixed
                    ButtonGroup.group: pttButtons
                }
                RadioButton {
                    id: rts
                    objectName: "pttRts"
                    text: "RTS"
                    visible: !flowBox.checked && !pullRtsBox.checked && !radioGroup.isNone && !radioGroup.isFixed
                    ButtonGroup.group: pttButtons
                }
                RowLayout {
                    RadioButton {
                        id: aux
                        objectName: "pttAux"
                        text: "AUX"
                        ButtonGroup.group: pttButtons
                    }
                    Label { text: "AUX PTT Device"; color: foregroundColor }
                    ComboBox {
                        id: pttDeviceCombo
                        objectName: "pttDeviceCombo"
                        model: radioGroup.pttDevices
                        currentIndex: -1
                        Layout.fillWidth: true
                        onActivated: radioGroup.pttDeviceChosen(currentText)
                    }
                }
            }
        }

        RowLayout {
            Button {
                objectName: "saveAndTestButton"
                text: "Save and Test"
                visible: radioGroup.showSave
                enabled: !radioGroup.testing
                onClicked: radioGroup.saveAndTest()
            }
            Label {
                objectName: "testStatus"
                text: radioGroup.testStatus
                textFormat: Text.PlainText
                color: foregroundColor
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
        }
    }
}
