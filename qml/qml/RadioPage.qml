import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import "." as Local
import "message_request.js" as Requests
import "frequency_range.js" as FrequencyRange

// The radio controls: the transceiver's channel and frequency as the radio
// controller reports them, and the operator's requests to it. A control
// never shows the operator's click as done: each request to the radio
// controller is followed by a capability request whose answer comes after
// the request's own (the engine answers in order), so the control commits
// when that answer arrives, and a refusal in between shows the error and
// puts the control back to what the radio holds.
Page {
    id: page
    objectName: "radioPage"

    // Requests not yet answered, oldest first: {what, value, commit, refused}.
    property var pendingRequests: []
    property string errorText: ""
    property string statusText: ""
    property string entryError: ""
    // Whether the radio has named its channel since the page was made; the
    // window's defaults are no radio's.
    property bool channelReported: false
    // What the operator may enter (Hz): the same range as a channel's.
    readonly property real lowestHz: FrequencyRange.lowestHz
    readonly property real highestHz: FrequencyRange.highestHz
    readonly property var requestNames: ({
        "frequency": "Frequency", "channel": "Channel change", "mode": "Mode", "agc": "AGC",
        "squelch": "Squelch", "volume": "Volume", "transmit": "Transmit switch",
        "release": "Release of the transceiver", "scan": "Scan stop"
    })

    // The newest request of that kind still waiting, else undefined.
    function pendingValue(what) {
        for (var i = pendingRequests.length - 1; i >= 0; i--)
            if (pendingRequests[i].what === what && !pendingRequests[i].refused)
                return pendingRequests[i].value
        return undefined
    }
    function shown(what, current) {
        var v = pendingValue(what)
        return v === undefined ? current : v
    }

    function radioRequest(what, value, send, commit) {
        var queue = pendingRequests.slice()
        queue.push({ what: what, value: value, commit: commit, refused: false })
        pendingRequests = queue
        errorText = ""
        send()
        backend_stub.getRadioCaps()
    }
    function requestAnswered() {
        if (pendingRequests.length === 0)
            return
        var queue = pendingRequests.slice()
        var head = queue.shift()
        pendingRequests = queue
        if (!head.refused && head.commit)
            head.commit(head.value)
    }
    function requestRefused(errorstr) {
        var queue = pendingRequests.slice()
        for (var i = 0; i < queue.length; i++) {
            if (queue[i].refused)
                continue
            queue[i] = { what: queue[i].what, value: queue[i].value, commit: null, refused: true }
            pendingRequests = queue
            errorText = requestNames[queue[i].what] + " refused by the radio: " + errorstr
            return
        }
        errorText = errorstr
    }

    // ---- frequency ----

    function digitsOf(hz) {
        var f = isFinite(hz) && hz >= 0 ? hz : 0
        var digits = []
        for (var d = 0, div = 100000000000; d < 11; d++, div /= 10)
            digits.push(Math.floor(f / div) % 10)
        return digits
    }
    // kHz from the eleven digits (100 GHz down to 10 Hz), to 10 Hz.
    function khzFromDigits(digits) {
        var whole = ""
        for (var i = 0; i < 9; i++)
            if (whole !== "" || digits[i] !== 0 || i === 8)
                whole += digits[i]
        return whole + "." + digits[9] + digits[10]
    }
    readonly property var currentDigits: [currentGhz100, currentGhz10, currentGhz1, currentMhz100,
                                          currentMhz10, currentMhz1, currentKhz100, currentKhz10,
                                          currentKhz1, currentKhz01, currentKhz001]
    readonly property string displayedKhz: pendingValue("frequency") !== undefined
                                           ? khzFromDigits(digitsOf(pendingValue("frequency")))
                                           : (channelReported ? khzFromDigits(currentDigits) : "----.--")

    // Text in kHz ("7102", "7102.5", "7102,50"): true when it was sent.
    function enterFrequency(text) {
        var t = String(text).trim().replace(",", ".")
        var khz = Number(t)
        if (!/^[0-9]+(\.[0-9]{0,2})?$/.test(t) || !isFinite(khz)) {
            entryError = "Enter the frequency in kHz, for example 7102.5"
            return false
        }
        var hz = Math.round(khz * 100) * 10
        if (hz < lowestHz || hz > highestHz) {
            entryError = "The radio tunes from " + lowestHz / 1000 + " to " + highestHz / 1000 + " kHz"
            return false
        }
        entryError = ""
        tuneTo(hz)
        return true
    }
    function tuneTo(hz) {
        radioRequest("frequency", hz, function() { backend_stub.setFrequency(hz) }, null)
    }
    function tuneToChannel(name) {
        var c = Requests.channelByName(name)
        if (c === null) {
            errorText = "No channel named " + name
            return
        }
        tuneTo(c.frequency)
    }

    // ---- the other controls ----

    function operatorPressed(key) {
        backend_stub.operator_play(":/touch_tone_500hz.wav")
        if (key === "▲")
            radioRequest("channel", 1, function() { backend_stub.channelUp() }, null)
        else if (key === "▼")
            radioRequest("channel", -1, function() { backend_stub.channelDown() }, null)
    }
    function chooseMode(value) {
        radioRequest("mode", value, function() { backend_stub.changeMode(value) }, function(v) {
            mode = v
            modeIdx = Math.max(0, radioCapModes.indexOf(v))
        })
    }
    function chooseAgc(value) {
        radioRequest("agc", value, function() { backend_stub.changeAgc(value) }, function(v) {
            agc = v
            agcIdx = Math.max(0, radioCapAgcLevels.indexOf(v))
            backend_stub.modSetting('radioAGC', v)
        })
    }
    function toggleSquelch() {
        var value = shown("squelch", sql) === "S" ? "O" : "S"
        radioRequest("squelch", value, function() { backend_stub.changeSql(value) },
                     function(v) { sql = v })
    }
    function setVolume(percent) {
        var p = Math.round(percent)
        radioRequest("volume", p, function() { backend_stub.volumeSet(p / 100) },
                     function(v) { currentVolume = v })
    }
    function setTransmit(on) {
        radioRequest("transmit", on, function() { backend_stub.setGlobalTxEnable(on) },
                     function(v) { transmit_enabled = v })
    }
    function release() {
        radioRequest("release", true, function() { backend_stub.releaseAssets() }, function() {
            acquiredAssets = false
            assetsDialog.open()
        })
    }
    function scanClicked() {
        if (user_scan_mode)
            radioRequest("scan", false, function() { backend_stub.setScan(false) }, null)
        else
            scanNetworkSelectDrawer.open()
    }

    Connections {
        target: backend_stub
        function onRadioCaps(caps) { page.requestAnswered() }
        function onChannel(chname, netname, chmode, frequency, voice) { page.channelReported = true }
        function onRadioControllerError(errorstr) { page.requestRefused(errorstr) }
        function onCatStatus(msg) { page.statusText = "Radio: " + msg }
        function onCatError(msg) { page.errorText = msg }
        function onCatConnected() { page.statusText = "Radio connected" }
        function onCatDisconnected() { page.statusText = "Radio not connected" }
    }
    Connections {
        target: quickChannelSelectDrawer
        function onChannelChosen(channel) { page.tuneToChannel(channel) }
    }

    background: Rectangle { color: backgroundColor }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 10

            // ---- the channel ----
            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Label {
                        objectName: "channelName"
                        text: page.channelReported ? currentChannel : "NO CHANNEL"
                        textFormat: Text.PlainText
                        color: foregroundColor
                        font.pixelSize: 24
                        font.bold: true
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "noChannelHint"
                        visible: !page.channelReported
                        text: "The radio has not reported a channel. Channels are added under Settings."
                        color: foregroundColor2
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "channelDetails"
                        visible: page.channelReported
                        // During a link: the link's network, which may not be
                        // the one the radio names for the channel.
                        text: "Network " + activeNetwork + "   Mode " + (mode !== "" ? mode : "--")
                              + "   " + (voicePermitted ? "VOICE PERMITTED" : "DATA ONLY")
                        textFormat: Text.PlainText
                        color: foregroundColor2
                    }
                }
                Label {
                    objectName: "txIndicator"
                    text: "TX"
                    visible: signal_meter_tx
                    color: "white"
                    font.bold: true
                    padding: 6
                    background: Rectangle { color: "#F44336"; radius: 4 }
                }
                Label {
                    objectName: "scanIndicator"
                    text: user_scan_mode ? "SCAN MODE" : "SCANNING"
                    visible: scanning || user_scan_mode
                    color: foregroundColor
                    padding: 6
                    background: Rectangle { color: product_color; radius: 4 }
                }
            }

            // ---- the frequency ----
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Local.Button {
                    objectName: "channelDownButton"
                    text: "▼"
                    operatorParent: page
                    disabled: user_scan_mode
                }
                Label {
                    objectName: "frequencyDisplay"
                    text: page.displayedKhz
                    color: pendingValue("frequency") !== undefined ? foregroundColor2 : foregroundColor
                    font.family: "B612 Mono"
                    font.pixelSize: 40
                    horizontalAlignment: Qt.AlignRight
                    Layout.fillWidth: true
                }
                Label {
                    text: "kHz"
                    color: foregroundColor2
                    font.pixelSize: 18
                }
                Local.Button {
                    objectName: "channelUpButton"
                    text: "▲"
                    operatorParent: page
                    disabled: user_scan_mode
                }
            }
            RowLayout {
                Layout.fillWidth: true
                TextField {
                    id: frequencyEntry
                    objectName: "frequencyEntry"
                    placeholderText: "Frequency in kHz"
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    selectByMouse: true
                    Layout.fillWidth: true
                    onAccepted: if (page.enterFrequency(text)) text = ""
                }
                Button {
                    objectName: "setFrequencyButton"
                    text: "Tune"
                    enabled: frequencyEntry.text !== ""
                    onClicked: if (page.enterFrequency(frequencyEntry.text)) frequencyEntry.text = ""
                }
            }
            Label {
                objectName: "entryError"
                visible: page.entryError !== ""
                text: page.entryError
                color: "#F44336"
            }
            Label {
                objectName: "radioError"
                visible: page.errorText !== ""
                text: page.errorText
                textFormat: Text.PlainText
                color: "#F44336"
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                objectName: "radioStatus"
                visible: page.statusText !== ""
                text: page.statusText
                textFormat: Text.PlainText
                color: foregroundColor2
            }

            // ---- receiver and transmitter settings ----
            GridLayout {
                columns: 4
                columnSpacing: 12
                Layout.fillWidth: true
                Label { text: "Mode"; color: foregroundColor }
                ComboBox {
                    id: modeBox
                    objectName: "modeBox"
                    model: radioCapModes
                    enabled: radioCapModes.length > 0
                    currentIndex: radioCapModes.indexOf(page.shown("mode", mode))
                    onActivated: {
                        page.chooseMode(radioCapModes[index])
                        currentIndex = Qt.binding(function() { return radioCapModes.indexOf(page.shown("mode", mode)) })
                    }
                }
                Label { text: "AGC"; color: foregroundColor }
                ComboBox {
                    id: agcBox
                    objectName: "agcBox"
                    model: radioCapAgcLevels
                    enabled: radioCapAgcLevels.length > 0
                    currentIndex: radioCapAgcLevels.indexOf(page.shown("agc", agc))
                    onActivated: {
                        page.chooseAgc(radioCapAgcLevels[index])
                        currentIndex = Qt.binding(function() { return radioCapAgcLevels.indexOf(page.shown("agc", agc)) })
                    }
                }
                Label { text: "Squelch"; color: foregroundColor }
                Button {
                    objectName: "squelchButton"
                    text: page.shown("squelch", sql) === "S" ? "CLOSED" : "OPEN"
                    ToolTip.visible: hovered
                    ToolTip.text: "Open or close the radio's squelch"
                    onClicked: page.toggleSquelch()
                }
                // The radio is sent only open or closed; its FM squelch level
                // is set at the radio.
                Label {
                    text: "FM squelch"
                    color: foregroundColor
                    visible: fmSquelchLevel.visible
                }
                Label {
                    id: fmSquelchLevel
                    objectName: "fmSquelchLevel"
                    visible: radioFmSqlSupported && String(page.shown("mode", mode)).indexOf("FM") >= 0
                    text: "Set at the radio"
                    color: foregroundColor2
                    font.italic: true
                }
                Label { text: "Transmit"; color: foregroundColor }
                Switch {
                    id: transmitSwitch
                    objectName: "transmitSwitch"
                    checked: page.shown("transmit", transmit_enabled)
                    text: checked ? "Allowed" : "Off"
                    onToggled: {
                        page.setTransmit(checked)
                        checked = Qt.binding(function() { return page.shown("transmit", transmit_enabled) })
                    }
                }
                Label { text: "Volume"; color: foregroundColor; visible: radioCapVolumeCtrl }
                Slider {
                    id: volumeSlider
                    objectName: "volumeSlider"
                    visible: radioCapVolumeCtrl
                    from: 0
                    to: 100
                    stepSize: 1
                    value: page.shown("volume", currentVolume)
                    Layout.columnSpan: 3
                    Layout.fillWidth: true
                    onPressedChanged: {
                        if (pressed)
                            return
                        page.setVolume(value)
                        value = Qt.binding(function() { return page.shown("volume", currentVolume) })
                    }
                }
            }

            // ---- actions ----
            Flow {
                Layout.fillWidth: true
                spacing: 6
                Button {
                    objectName: "scanButton"
                    text: user_scan_mode ? "Stop Scan" : "Scan"
                    enabled: !isLinked
                    onClicked: page.scanClicked()
                }
                Button {
                    objectName: "channelsButton"
                    text: "Channels"
                    ToolTip.visible: hovered
                    ToolTip.text: "Tune a channel of a network"
                    onClicked: quickNetworkSelectDrawer.open()
                }
                Button {
                    objectName: "soundButton"
                    text: "Sound"
                    enabled: transmit_enabled && !sounding
                    onClicked: soundNetworkSelectDrawer.open()
                }
                Button {
                    objectName: "channelTestButton"
                    text: "Channel Test"
                    enabled: transmit_enabled
                    onClicked: networkSelectDrawer.open()
                }
                Button {
                    objectName: "tuneButton"
                    text: "Tune Carrier"
                    enabled: transmit_enabled && !scanning && !user_scan_mode
                    onClicked: tuneDialog.open()
                }
                Button {
                    objectName: "cwIdButton"
                    text: "CW ID"
                    onClicked: cw_indicator_clicked()
                }
                Button {
                    objectName: "modemSpeedButton"
                    text: "110A " + (modemSpeedDialog.currentSpeed !== "" ? modemSpeedDialog.currentSpeed : "Speed")
                    onClicked: modemSpeedDialog.open()
                }
                Button {
                    objectName: "checkPropButton"
                    text: "Check Propagation"
                    onClicked: cliBoxMain.open("checkprop")
                }
                Button {
                    objectName: "releaseButton"
                    text: "Release Radio"
                    enabled: acquiredAssets
                    ToolTip.visible: hovered
                    ToolTip.text: "Let another program use the transceiver"
                    onClicked: page.release()
                }
            }

            // ---- the operator's quick channels ----
            Flow {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: [
                        { name: quickRadioChannelButton1Name, chan: quickRadioChannelButton1Chan },
                        { name: quickRadioChannelButton2Name, chan: quickRadioChannelButton2Chan },
                        { name: quickRadioChannelButton3Name, chan: quickRadioChannelButton3Chan },
                        { name: quickRadioChannelButton4Name, chan: quickRadioChannelButton4Chan }
                    ]
                    delegate: Button {
                        objectName: "quickButton" + (index + 1)
                        visible: modelData.name !== "None" && modelData.chan !== "None"
                        text: modelData.name
                        onClicked: page.tuneToChannel(modelData.chan)
                    }
                }
            }
        }
    }

    Dialog {
        id: tuneDialog
        objectName: "tuneDialog"
        title: "Tune"
        width: 360
        anchors.centerIn: parent
        modal: true
        standardButtons: Dialog.Ok | Dialog.Cancel
        contentItem: ColumnLayout {
            Label {
                text: "Send a tune carrier on " + currentChannel + "?"
                textFormat: Text.PlainText
                font.pixelSize: 16
            }
            RowLayout {
                Label { text: "Seconds" }
                SpinBox {
                    id: tuneSeconds
                    objectName: "tuneSeconds"
                    from: 1
                    to: 30
                    value: 5
                }
            }
        }
        onAccepted: backend_stub.send_tune(currentChannel, tuneSeconds.value * 1000)
    }
}
