import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The MIL-STD-188-110A data modem and the data server that offers it to
// other programs over TCP: whether the modem runs, its speeds and data
// mode, the rules that end a received message, the server's protocol,
// listen address and port, and the MS-DMT announcement. The modem follows
// each stored change itself.
SettingsSubPage {
    id: ms110Page
    objectName: "ms110SettingsPage"
    title: "MIL-STD-188-110"

    readonly property var speeds: ["75S", "75L", "150S", "150L", "300S", "300L", "600S", "600L",
                                   "1200S", "1200L", "2400S", "2400L"]
    // The modem's names for its data modes, and what the operator reads.
    readonly property var dataModes: ["DATA_MODE_SYNC_LSB", "DATA_MODE_SYNC_MSB", "DATA_MODE_ASYNC_ASCII_LSB",
                                      "DATA_MODE_ASYNC_ASCII_MSB", "DATA_MODE_SYNC_ASCII_LSB",
                                      "DATA_MODE_SYNC_ASCII_MSB"]
    readonly property var dataModeLabels: ["Synchronous, least significant bit first",
                                           "Synchronous, most significant bit first",
                                           "Asynchronous ASCII, least significant bit first",
                                           "Asynchronous ASCII, most significant bit first",
                                           "Synchronous ASCII, least significant bit first",
                                           "Synchronous ASCII, most significant bit first"]
    // The framings the data server speaks to its client programs.
    readonly property var protocols: ["MS-DMT", "STANAG-5066", "AF-DM"]

    EngineSettings {
        id: engine
        keys: ["ms110aEnable", "ms110aSpeedTx", "ms110aSpeedRx", "ms110aDataMode", "ms110aAgcEnable",
               "ms110aStandardEomEnable", "ms110aZerosEomEnable", "ms110aBerEomEnable",
               "ms110aAsciiGarbageEomEnable", "ms110aDcdLossEomVariance", "modemDataServerProtocol",
               "nossModemServerAddress", "nossModemServerPort", "modemDataServerMd",
               "modemServerMsDmtAdvertString", "modemServerMsDmtAdvertDest"]
        onReceived: if (name === "modemServerMsDmtAdvertDest") broadcastBox.checked = ms110Page.isBroadcast(value)
    }

    // The four numbers of a dotted IPv4 address, or null.
    function ipv4(text) {
        var m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(text)
        if (m === null)
            return null
        var parts = [Number(m[1]), Number(m[2]), Number(m[3]), Number(m[4])]
        return parts.every(function(p) { return p <= 255 }) ? parts : null
    }
    function isLocal(p) {
        return p[0] === 127 || p[0] === 10 || (p[0] === 172 && p[1] >= 16 && p[1] <= 31)
                || (p[0] === 192 && p[1] === 168) || (p[0] === 169 && p[1] === 254)
    }
    function isBroadcast(text) {
        var p = ipv4(String(text).split(":")[0])
        return p !== null && p[3] === 255
    }

    readonly property int maxDataPort: 65534
    // Why the stored data port cannot serve (the modem, which reads it as
    // a leading whole number, then starts no server), or "".
    function storedPortProblem(stored) {
        var text = String(stored).trim()
        var port = parseInt(text, 10)
        if (text === "" || (port >= 1 && port <= maxDataPort))
            return ""
        return "The stored port " + text + " cannot be used (the data port is 1 to " + maxDataPort
               + ", its control port the next one up), so the data server is not running. Choose a port."
    }

    function checkListenAddress(text) {
        text = text.trim()
        var p = ipv4(text)
        if (p === null || !(isLocal(p) || text === "0.0.0.0"))
            return { error: "Listen on a loopback or LAN address of this computer (127.0.0.1 for this computer only), or 0.0.0.0 for all." }
        return text
    }
    function checkVariance(text) {
        var n = Number(text.trim())
        return text.trim() !== "" && isFinite(n) && n > 0 && n <= 100 ? text.trim()
            : { error: "The variance is a number above 0 and up to 100." }
    }
    function checkAdvertText(text) {
        return /^[A-Za-z0-9 _.-]{1,16}$/.test(text) ? text
            : { error: "The announcement text is 1 to 16 letters, digits, blanks, \".\", \"_\" or \"-\"." }
    }
    function checkDestination(text, broadcast) {
        text = text.trim()
        var colon = text.lastIndexOf(":")
        var p = colon > 0 ? ipv4(text.substring(0, colon)) : null
        var port = colon > 0 ? Number(text.substring(colon + 1)) : NaN
        if (p === null || !/^\d{1,5}$/.test(text.substring(colon + 1)) || port < 1 || port > 65535)
            return { error: "The destination is an IPv4 address and a port, for example 127.0.0.1:5000." }
        if (p[3] === 255 && !broadcast)
            return { error: "A broadcast destination reaches the whole network: tick \"Broadcast\" to choose it." }
        if (p[3] !== 255 && !isLocal(p))
            return { error: "Announce to a loopback or LAN address." }
        return text
    }

    Component.onCompleted: stop_alerts()

    Flickable {
        anchors.fill: parent
        contentHeight: content.height + 20
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 8

            EngineSwitch { objectName: "enableBox"; settings: engine; key: "ms110aEnable"; text: "Enable the MIL-STD-188-110A modem" }
            EngineChoice { objectName: "speedTxChoice"; settings: engine; key: "ms110aSpeedTx"; label: "Transmit speed"; values: ms110Page.speeds }
            EngineChoice { objectName: "speedRxChoice"; settings: engine; key: "ms110aSpeedRx"; label: "Receive speed"; values: ms110Page.speeds.concat(["4800U"]) }
            EngineChoice { objectName: "dataModeChoice"; settings: engine; key: "ms110aDataMode"; label: "Data mode"; values: ms110Page.dataModes; labels: ms110Page.dataModeLabels }
            EngineSwitch { objectName: "agcBox"; settings: engine; key: "ms110aAgcEnable"; text: "Receiver AGC" }

            GroupBox {
                title: "End of a received message"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    EngineSwitch { objectName: "standardEomBox"; settings: engine; key: "ms110aStandardEomEnable"; text: "On the end-of-message pattern" }
                    EngineSwitch { objectName: "zerosEomBox"; settings: engine; key: "ms110aZerosEomEnable"; text: "On a run of zeros" }
                    EngineSwitch { objectName: "berEomBox"; settings: engine; key: "ms110aBerEomEnable"; text: "On a high bit error rate" }
                    EngineSwitch { objectName: "garbageEomBox"; settings: engine; key: "ms110aAsciiGarbageEomEnable"; text: "On text that is no longer ASCII" }
                    EngineText {
                        objectName: "varianceField"
                        settings: engine
                        key: "ms110aDcdLossEomVariance"
                        label: "Carrier loss variance"
                        check: ms110Page.checkVariance
                    }
                }
            }

            GroupBox {
                title: "Data server"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    EngineChoice {
                        objectName: "protocolChoice"
                        settings: engine
                        key: "modemDataServerProtocol"
                        label: "Protocol"
                        values: ms110Page.protocols
                    }
                    EngineText {
                        objectName: "listenAddressField"
                        settings: engine
                        key: "nossModemServerAddress"
                        label: "Listen address"
                        check: ms110Page.checkListenAddress
                    }
                    // The control port is the data port + 1, so the data
                    // port stops one short of the last port.
                    EngineSpin {
                        objectName: "portSpin"
                        settings: engine
                        key: "nossModemServerPort"
                        label: "Port"
                        from: 1; to: ms110Page.maxDataPort; value: 63023
                    }
                    Label {
                        objectName: "portNote"
                        visible: text !== ""
                        text: ms110Page.storedPortProblem(engine.value("nossModemServerPort"))
                        textFormat: Text.PlainText
                        color: "#F44336"
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    EngineSwitch { objectName: "mdBox"; settings: engine; key: "modemDataServerMd"; text: "MD mode" }
                    EngineText {
                        objectName: "advertTextField"
                        settings: engine
                        key: "modemServerMsDmtAdvertString"
                        label: "MS-DMT announcement text"
                        field.maximumLength: 16
                        check: ms110Page.checkAdvertText
                    }
                    CheckBox {
                        id: broadcastBox
                        objectName: "broadcastBox"
                        text: "Broadcast"
                    }
                    EngineText {
                        objectName: "advertDestField"
                        settings: engine
                        key: "modemServerMsDmtAdvertDest"
                        label: "MS-DMT announcement destination"
                        check: function(text) { return ms110Page.checkDestination(text, broadcastBox.checked) }
                    }
                }
            }
        }
    }
}
