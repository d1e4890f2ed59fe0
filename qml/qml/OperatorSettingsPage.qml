import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import "maidenhead2latlon.js" as Maidenhead

// What describes the station and where it is: rig, power and antenna, the
// fixed position (grid square or latitude and longitude), the GPS
// receiver's port, location answers and automatic position reports, the CW
// identification and, in a split build, the address of a remote engine.
// An engine setting changed here counts, for the window and the engine,
// only once the settings store has kept it; a refusal puts the stored
// value back. The HFLINK call sign follows the call sign while it was
// never set apart from it.
SettingsSubPage {
    id: stationPage
    objectName: "operatorSettings"
    title: "Station Settings"

    property bool gpsIfFeature: false
    property bool gpsDeviceEnabled: false
    // The GPS-device switch answers the operator only once its stored
    // value is known.
    property bool gpsDeviceLoaded: false
    property bool splitBuild: false
    property bool addressChanged: false
    property var networkChoices: ["(Select Network)"]
    readonly property string connectionLabel: controlConnected ? "CONNECTED" : "DISCONNECTED"
    readonly property var baudRates: ["1200", "2400", "4800", "9600", "14400", "19200", "38400",
                                      "57600", "115200"]
    property var serialPorts: ["-- Select Port -- "]

    EngineSettings {
        id: engine
        keys: ["myCall", "myHfLinkCall", "cwWordsPerMinute", "cwIdOnHangup", "gpsResponseEnabled",
               "gpsAutomaticReports", "GpsLocationLat", "GpsLocationLon", "GridSquare",
               "gpsDeviceEnable", "gpsSerialDevice", "gpsSerialDeviceBaud", "gpsSerialDeviceBits",
               "gpsSerialDeviceParity", "gpsSerialDeviceStopBits", "gpsSerialDeviceRtsCts",
               "positionReportInterval", "positionReportDestAddr", "positionReportDestNetwork",
               "positionReportMinChange", "positionReportUseGpr"]
        onReceived: stationPage.settingReceived(name, value)
        Component.onCompleted: {
            var captions = {
                "cwWordsPerMinute": "CW speed", "cwIdOnHangup": "CW ID on hangup",
                "gpsResponseEnabled": "Location query responses",
                "gpsAutomaticReports": "Automatic location reports", "GpsLocationLat": "Latitude",
                "GpsLocationLon": "Longitude", "GridSquare": "Grid square",
                "gpsDeviceEnable": "GPS device", "gpsSerialDevice": "GPS serial port",
                "gpsSerialDeviceBaud": "GPS baud rate", "gpsSerialDeviceBits": "GPS data bits",
                "gpsSerialDeviceParity": "GPS parity", "gpsSerialDeviceStopBits": "GPS stop bits",
                "gpsSerialDeviceRtsCts": "GPS RTS/CTS flow control",
                "positionReportInterval": "Report interval",
                "positionReportDestAddr": "Report destination address",
                "positionReportDestNetwork": "Report network",
                "positionReportMinChange": "Report on change", "positionReportUseGpr": "HFLink GPR format"
            }
            for (var key in captions)
                describe(key, captions[key])
        }
    }
    // The call sign as stored, for the HFLINK call sign that follows it.
    property string storedCall: ""
    readonly property var storeDefaults: [
        ["operatorName", "--"], ["operatorRig", "--"], ["operatorPower", "--"],
        ["operatorAntenna", "--"], ["backendCtlUrl", ""], ["backendEvtUrl", ""],
        ["backendMicPubUrl", ""], ["backendRemote", 0]
    ]

    function flag(checked) { return checked ? 1 : 0 }
    function integerOf(value) {
        var n = parseInt(String(value), 10)
        return isFinite(n) ? n : NaN
    }
    function shown(value) { return value === "--" ? "" : value }

    // The operator's name, "--" while none is given.
    function nameEntered(text) {
        var name = String(text).trim()
        if (name === "")
            name = "--"
        if (name === operatorName)
            return
        operatorName = name
        configStore("operatorName", name)
    }
    function degreesText(value) { return Number(value).toFixed(12) }

    // ---- position ----

    // The position of a grid square into the shared state and the engine;
    // false when the text is no locator.
    function applyGrid(grid, show) {
        var corner = Maidenhead.get_grid_square(grid)
        if (corner === undefined)
            return false
        from_location_lat = corner.lat
        from_location_lon = corner.lon
        gps_status = 0
        if (show) {
            storeLatitude(corner.lat)
            storeLongitude(corner.lon)
            latField.text = String(corner.lat)
            lonField.text = String(corner.lon)
        } else {
            // The page is going, and its answers with it: the window's
            // status line tells of a refusal and takes the stored value.
            location_lat = corner.lat
            location_lon = corner.lon
            backend_stub.modSetting("GpsLocationLat", degreesText(corner.lat))
            backend_stub.modSetting("GpsLocationLon", degreesText(corner.lon))
        }
        return true
    }
    function gridEntered(text) {
        if (text === "")
            return
        engine.store("GridSquare", text, function(grid) { operatorGrid = grid })
        applyGrid(text, true)
    }
    // The window's position follows once the store has the degrees (at
    // once when it has them already).
    function storeLatitude(lat) {
        if (engine.value("GpsLocationLat") === degreesText(lat))
            location_lat = lat
        else
            engine.store("GpsLocationLat", degreesText(lat), function() { location_lat = lat })
    }
    function storeLongitude(lon) {
        if (engine.value("GpsLocationLon") === degreesText(lon))
            location_lon = lon
        else
            engine.store("GpsLocationLon", degreesText(lon), function() { location_lon = lon })
    }

    // Degrees from a field: 0 for an empty one, NaN for anything that is no
    // number within `limit`.
    function degreesOf(text, limit) {
        var t = String(text).trim()
        if (t === "")
            return 0
        var n = Number(t)
        return isFinite(n) && Math.abs(n) <= limit ? n : NaN
    }
    function latitudeEntered(text) {
        var lat = degreesOf(text, 90)
        latField.invalid = isNaN(lat)
        if (latField.invalid)
            return
        storeLatitude(lat)
    }
    function longitudeEntered(text) {
        var lon = degreesOf(text, 180)
        lonField.invalid = isNaN(lon)
        if (lonField.invalid)
            return
        storeLongitude(lon)
    }

    // ---- identity ----

    // The HFLINK call sign, never set apart from the call sign (unset, or
    // the call sign it followed so far), follows a new call sign.
    function followCallSign(previous, call) {
        var hfLink = engine.value("myHfLinkCall")
        storedCall = call
        if (!engine.loaded("myHfLinkCall") || !/^[A-Z0-9]{1,12}$/.test(call))
            return
        if (hfLink === "" || hfLink === "NOCALL" || hfLink === previous)
            engine.store("myHfLinkCall", call)
    }
    function callSignStored(call) {
        var previous = storedCall
        myCall = call
        backend_stub.set_address("", "", call, "")
        backend_stub.lc_set_id(call)
        followCallSign(previous, call)
    }

    // ---- remote engine (split build) ----

    function applyAddress() {
        if (remoteSwitch.checked) {
            var port = integerOf(portField.text)
            ctlUrl = "tcp://" + hostField.text + ":" + port
            evtUrl = "tcp://" + hostField.text + ":" + (port + 1)
            micPubUrl = "tcp://" + hostField.text + ":" + (port + 2)
        } else {
            ctlUrl = backend_stub.getCtlUrl()
            evtUrl = backend_stub.getEvtUrl()
            micPubUrl = backend_stub.getMicPubUrl()
        }
        backend_stub.closeCtrlConnection()
        backend_stub.setUrl(ctlUrl, evtUrl, micPubUrl)
        backend_stub.openCtrlConnection()
        configStore("backendCtlUrl", ctlUrl)
        configStore("backendEvtUrl", evtUrl)
        configStore("backendMicPubUrl", micPubUrl)
        configStore("backendRemote", flag(remoteSwitch.checked))
        addressChanged = false
    }

    // ---- replies ----

    function selectIn(combo, list, text) {
        combo.currentIndex = list.indexOf(text)
    }

    function settingReceived(name, value) {
        if (value === undefined || value === null)
            return
        var text = String(value)
        var n = integerOf(text)
        switch (name) {
        case "myCall":
            storedCall = text
            break
        case "cwWordsPerMinute":
            if (isFinite(n)) {
                cwSpin.value = n
                cwWpm = cwSpin.value
            }
            break
        case "cwIdOnHangup":
            if (isFinite(n)) {
                cwHangupBox.checked = n !== 0
                cwIdOnHangup = cwHangupBox.checked
            }
            break
        case "GpsLocationLat":
        case "GpsLocationLon":
            var field = name === "GpsLocationLat" ? latField : lonField
            var degrees = ["0.0", "0", "--", ""].indexOf(text) >= 0 ? NaN : Number(text)
            if (!isFinite(degrees)) {
                degrees = 0.0
                field.text = ""
            } else {
                field.text = String(degrees)
            }
            if (name === "GpsLocationLat")
                location_lat = degrees
            else
                location_lon = degrees
            break
        case "GridSquare":
            if (text === "")
                return
            operatorGrid = text
            gridField.text = shown(text)
            break
        case "gpsResponseEnabled":
            if (isFinite(n)) {
                queryBox.checked = n !== 0
                gps_enable = queryBox.checked
            }
            break
        case "gpsAutomaticReports":
            if (isFinite(n)) {
                automaticBox.checked = n !== 0
                gps_automatic = automaticBox.checked
            }
            break
        case "gpsDeviceEnable":
            // The engine takes "true" as on as well.
            gpsDeviceEnabled = text === "true" || (isFinite(n) && n !== 0)
            gpsDeviceLoaded = true
            gpsDeviceBox.checked = gpsDeviceEnabled
            break
        case "gpsSerialDevice": selectIn(portCombo, serialPorts, text); break
        case "gpsSerialDeviceBaud": selectIn(baudCombo, baudRates, text); break
        case "gpsSerialDeviceBits":
            (n === 7 ? sevenBits : eightBits).checked = true
            break
        case "gpsSerialDeviceParity":
            (n === 1 ? oddParity : n === 2 ? evenParity : noParity).checked = true
            break
        case "gpsSerialDeviceStopBits":
            (n === 2 ? twoStops : oneStop).checked = true
            break
        case "gpsSerialDeviceRtsCts": rtsCtsBox.checked = n === 1; break
        case "positionReportInterval":
            if (isFinite(n)) intervalSpin.value = n
            break
        case "positionReportMinChange":
            if (isFinite(n)) minChangeSpin.value = n
            break
        case "positionReportDestAddr": destAddrField.text = text; break
        case "positionReportDestNetwork":
            var i = networkChoices.indexOf(text)
            networkCombo.currentIndex = i >= 0 ? i : 0
            break
        case "positionReportUseGpr": gprBox.checked = isFinite(n) && n !== 0; break
        }
    }

    Connections {
        target: backend_stub
        function onNetworkDbGetNetworks(networks) {
            var names = []
            for (var i = 0; i < networks.length; i += 10)
                names.push(String(networks[i]))
            if (names.length > 0)
                stationPage.networkChoices = ["(Select Network)"].concat(names)
        }
        function onRadioControllerGetSerialDevices(serialDevices) {
            stationPage.serialPorts = serialDevices
        }
        function onGpsFix(lat, lon) {
            gridField.text = ""
            latField.text = String(lat)
            lonField.text = String(lon)
        }
    }

    Component.onCompleted: {
        gpsIfFeature = backend_stub.gps_if_feature()
        splitBuild = backend_stub.isSplitBuild()
        stop_alerts()
        inStationView = true
        if (networkNames.length > 0)
            networkChoices = ["(Select Network)"].concat(networkNames)
        backend_stub.getSerialDevices()
        var stored = {}
        openConfigDb().transaction(function(tx) {
            tx.executeSql("CREATE TABLE IF NOT EXISTS SorvaneMessengerConfig(config_name TEXT UNIQUE, config_value INTEGER)")
            for (var d = 0; d < storeDefaults.length; d++)
                tx.executeSql("INSERT OR IGNORE INTO SorvaneMessengerConfig VALUES(?, ?)", storeDefaults[d])
            for (var r = 0; r < storeDefaults.length; r++) {
                var rs = tx.executeSql("SELECT * FROM SorvaneMessengerConfig WHERE config_name = ?",
                                       [storeDefaults[r][0]])
                stored[storeDefaults[r][0]] = rs.rows.length > 0 ? rs.rows.item(0).config_value : ""
            }
        })
        if (integerOf(stored["backendRemote"]) === 1) {
            ctlUrl = String(stored["backendCtlUrl"])
            evtUrl = String(stored["backendEvtUrl"])
            micPubUrl = String(stored["backendMicPubUrl"])
            remoteSwitch.checked = true
            var colon = ctlUrl.lastIndexOf(":")
            if (ctlUrl !== "" && colon >= 0) {
                hostField.text = ctlUrl.substring(0, colon).substring(6)
                portField.text = ctlUrl.substring(colon + 1)
            }
        } else {
            ctlUrl = backend_stub.getCtlUrl()
            evtUrl = backend_stub.getEvtUrl()
            micPubUrl = backend_stub.getMicPubUrl()
            remoteSwitch.checked = false
        }
        operatorName = String(stored["operatorName"])
        operatorRig = String(stored["operatorRig"])
        operatorPower = String(stored["operatorPower"])
        operatorAntenna = String(stored["operatorAntenna"])
        configStore("operatorRig", operatorRig)
        configStore("operatorPower", operatorPower)
        configStore("operatorAntenna", operatorAntenna)
        rigField.text = shown(operatorRig)
        powerField.text = shown(operatorPower)
        antennaField.text = shown(operatorAntenna)
        nameField.text = shown(operatorName)
    }

    Component.onDestruction: {
        if (splitBuild && addressChanged)
            applyAddress()
        var noPosition = ["", "--"]
        if ((noPosition.indexOf(latField.text) >= 0 || noPosition.indexOf(lonField.text) >= 0)
                && noPosition.indexOf(gridField.text) < 0)
            applyGrid(operatorGrid, false)
        backend_stub.set_gps_location(location_lat, location_lon)
        backend_stub.set_gps_status(0)
        inStationView = false
    }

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

            GroupBox {
                objectName: "identityGroup"
                title: "Station Identity"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    EngineText {
                        objectName: "callSignField"
                        settings: engine
                        key: "myCall"
                        label: "Call sign"
                        field.maximumLength: 15
                        check: function(text) {
                            text = text.trim().toUpperCase()
                            return /^[A-Z0-9\/]{1,15}$/.test(text) ? text
                                : { error: "A call sign is 1 to 15 letters, digits and \"/\"." }
                        }
                        onChanged: stationPage.callSignStored(value)
                    }
                    EngineText {
                        objectName: "hfLinkCallField"
                        settings: engine
                        key: "myHfLinkCall"
                        label: "HFLINK report call sign"
                        field.maximumLength: 12
                        check: function(text) {
                            text = text.trim().toUpperCase()
                            if (text === "")
                                return "NOCALL"
                            return /^[A-Z0-9]{1,12}$/.test(text) ? text
                                : { error: "An HFLINK call sign is up to 12 letters and digits." }
                        }
                    }
                    Label {
                        text: "Own CCIR 493-4 addresses: Settings, CCIR-493-4. Own ALE addresses: Settings, ALE Self Addresses."
                        color: foregroundColor
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }

            GroupBox {
                title: "Operator / Station info"
                Layout.fillWidth: true
                GridLayout {
                    anchors.fill: parent
                    columns: 2
                    TextField {
                        id: nameField
                        objectName: "nameField"
                        placeholderText: "NAME"
                        maximumLength: 30
                        Layout.columnSpan: 2
                        ToolTip.text: "The operator's name; its initials sign the activity log export"
                        ToolTip.visible: hovered
                        onEditingFinished: stationPage.nameEntered(text)
                    }
                    Label { text: "RADIO"; color: foregroundColor }
                    TextField {
                        id: rigField
                        objectName: "rigField"
                        maximumLength: 12
                        onEditingFinished: { operatorRig = text; configStore("operatorRig", text) }
                    }
                    Label { text: "POWER"; color: foregroundColor }
                    TextField {
                        id: powerField
                        objectName: "powerField"
                        maximumLength: 12
                        onEditingFinished: { operatorPower = text; configStore("operatorPower", text) }
                    }
                    Label { text: "ANTENNA"; color: foregroundColor }
                    TextField {
                        id: antennaField
                        objectName: "antennaField"
                        maximumLength: 12
                        onEditingFinished: { operatorAntenna = text; configStore("operatorAntenna", text) }
                    }
                }
            }

            GroupBox {
                title: "Current Location (Fixed if no GPS)"
                Layout.fillWidth: true
                GridLayout {
                    anchors.fill: parent
                    columns: 2
                    Label { text: "Grid Square"; color: foregroundColor }
                    TextField {
                        id: gridField
                        objectName: "gridField"
                        enabled: engine.loaded("GridSquare")
                        placeholderText: "GRID SQUARE"
                        maximumLength: 12
                        onEditingFinished: stationPage.gridEntered(text)
                    }
                    Label { text: "Latitude"; color: foregroundColor }
                    TextField {
                        id: latField
                        objectName: "latField"
                        enabled: engine.loaded("GpsLocationLat")
                        property bool invalid: false
                        placeholderText: "LATITUDE"
                        maximumLength: 12
                        color: invalid ? "#F44336" : palette.text
                        onEditingFinished: stationPage.latitudeEntered(text)
                    }
                    Label { text: "Longitude"; color: foregroundColor }
                    TextField {
                        id: lonField
                        objectName: "lonField"
                        enabled: engine.loaded("GpsLocationLon")
                        property bool invalid: false
                        placeholderText: "LONGITUDE"
                        maximumLength: 12
                        color: invalid ? "#F44336" : palette.text
                        onEditingFinished: stationPage.longitudeEntered(text)
                    }
                }
            }

            CheckBox {
                id: gpsDeviceBox
                objectName: "gpsDeviceBox"
                visible: stationPage.gpsIfFeature
                text: "Enable GPS Device"
                checked: stationPage.gpsDeviceEnabled
                enabled: stationPage.gpsDeviceLoaded
                onClicked: {
                    var on = checked
                    engine.store("gpsDeviceEnable", on ? "1" : "0", function() { stationPage.gpsDeviceEnabled = on })
                }
            }

            GroupBox {
                title: "GPS Device"
                visible: stationPage.gpsIfFeature
                enabled: stationPage.gpsDeviceEnabled
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    Label { text: "Serial port"; color: foregroundColor }
                    ComboBox {
                        id: portCombo
                        objectName: "portCombo"
                        enabled: engine.loaded("gpsSerialDevice")
                        model: stationPage.serialPorts
                        Layout.fillWidth: true
                        onActivated: engine.store("gpsSerialDevice", currentText)
                    }
                    Label { text: "Baud Rate"; color: foregroundColor }
                    ComboBox {
                        id: baudCombo
                        objectName: "baudCombo"
                        enabled: engine.loaded("gpsSerialDeviceBaud")
                        model: stationPage.baudRates
                        onActivated: engine.store("gpsSerialDeviceBaud", currentText)
                    }
                    Label { text: "Data Bits"; color: foregroundColor }
                    Row {
                        enabled: engine.loaded("gpsSerialDeviceBits")
                        RadioButton {
                            id: sevenBits; objectName: "sevenBits"; text: "Seven"
                            onClicked: engine.store("gpsSerialDeviceBits", "7")
                        }
                        RadioButton {
                            id: eightBits; objectName: "eightBits"; text: "Eight"; checked: true
                            onClicked: engine.store("gpsSerialDeviceBits", "8")
                        }
                    }
                    Label { text: "Parity"; color: foregroundColor }
                    Row {
                        enabled: engine.loaded("gpsSerialDeviceParity")
                        RadioButton {
                            id: noParity; objectName: "noParity"; text: "NONE"; checked: true
                            onClicked: engine.store("gpsSerialDeviceParity", "0")
                        }
                        RadioButton {
                            id: oddParity; objectName: "oddParity"; text: "ODD"
                            onClicked: engine.store("gpsSerialDeviceParity", "1")
                        }
                        RadioButton {
                            id: evenParity; objectName: "evenParity"; text: "EVEN"
                            onClicked: engine.store("gpsSerialDeviceParity", "2")
                        }
                    }
                    Label { text: "Stop Bits"; color: foregroundColor }
                    Row {
                        enabled: engine.loaded("gpsSerialDeviceStopBits")
                        RadioButton {
                            id: oneStop; objectName: "oneStop"; text: "One"; checked: true
                            onClicked: engine.store("gpsSerialDeviceStopBits", "1")
                        }
                        RadioButton {
                            id: twoStops; objectName: "twoStops"; text: "Two"
                            onClicked: engine.store("gpsSerialDeviceStopBits", "2")
                        }
                    }
                    CheckBox {
                        id: rtsCtsBox
                        objectName: "rtsCtsBox"
                        enabled: engine.loaded("gpsSerialDeviceRtsCts")
                        text: "RTS/CTS flow control"
                        onToggled: engine.store("gpsSerialDeviceRtsCts", checked ? "1" : "0")
                    }
                }
            }

            CheckBox {
                id: queryBox
                objectName: "queryBox"
                enabled: engine.loaded("gpsResponseEnabled")
                text: "Enable Location Query Responses"
                onToggled: {
                    var on = checked
                    engine.store("gpsResponseEnabled", String(flag(on)), function() {
                        backend_stub.set_gps_enable(on)
                        gps_enable = on
                    })
                }
            }
            CheckBox {
                id: automaticBox
                objectName: "automaticBox"
                enabled: engine.loaded("gpsAutomaticReports")
                text: "Automatic Location Reports"
                onToggled: {
                    var on = checked
                    engine.store("gpsAutomaticReports", String(flag(on)), function() {
                        backend_stub.set_gps_automatic(on)
                        gps_automatic = on
                    })
                }
            }

            GroupBox {
                title: "Position Report Options"
                enabled: automaticBox.checked
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    ComboBox {
                        id: networkCombo
                        objectName: "networkCombo"
                        enabled: engine.loaded("positionReportDestNetwork")
                        model: stationPage.networkChoices
                        Layout.fillWidth: true
                        onActivated: engine.store("positionReportDestNetwork", currentText)
                    }
                    Label { text: "Report Destination Address"; color: foregroundColor }
                    TextField {
                        id: destAddrField
                        objectName: "destAddrField"
                        enabled: engine.loaded("positionReportDestAddr")
                        placeholderText: "POS"
                        maximumLength: 15
                        onEditingFinished: engine.store("positionReportDestAddr", text === "" ? "POS" : text)
                    }
                    SettingSpinBox {
                        id: minChangeSpin
                        objectName: "minChangeSpin"
                        enabled: engine.loaded("positionReportMinChange")
                        title: value === 0 ? "Report On Change (disabled)" : "Report On Change (kilometers)"
                        from: 0; to: 1000; stepSize: 1; value: 10
                        oneDecimal: true
                        onValueEdited: engine.store("positionReportMinChange", String(value))
                    }
                    SettingSpinBox {
                        id: intervalSpin
                        objectName: "intervalSpin"
                        enabled: engine.loaded("positionReportInterval")
                        title: value === 0 ? "Report Interval (disabled)" : "Report Interval (minutes)"
                        from: 0; to: 3600; stepSize: 10; value: 60
                        oneDecimal: true
                        onValueEdited: engine.store("positionReportInterval", String(value))
                    }
                    CheckBox {
                        id: gprBox
                        objectName: "gprBox"
                        enabled: engine.loaded("positionReportUseGpr")
                        text: "Use HFLink GPR Format"
                        onToggled: engine.store("positionReportUseGpr", String(flag(checked)))
                    }
                }
            }

            GroupBox {
                title: "CW ID Settings"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    SettingSpinBox {
                        id: cwSpin
                        objectName: "cwSpin"
                        enabled: engine.loaded("cwWordsPerMinute")
                        title: "Speed (WPM)"
                        from: 5; to: 20; stepSize: 1; value: 20
                        oneDecimal: true
                        onValueEdited: {
                            var wpm = value
                            engine.store("cwWordsPerMinute", String(wpm), function() { cwWpm = wpm })
                        }
                    }
                    CheckBox {
                        id: cwHangupBox
                        objectName: "cwHangupBox"
                        enabled: engine.loaded("cwIdOnHangup")
                        text: "CW ID on Hangup"
                        onToggled: {
                            var on = checked
                            engine.store("cwIdOnHangup", String(flag(on)), function() { cwIdOnHangup = on })
                        }
                    }
                }
            }

            GroupBox {
                objectName: "remoteGroup"
                title: "Remote UI Control Address (" + stationPage.connectionLabel + ")"
                visible: stationPage.splitBuild
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    Switch {
                        id: remoteSwitch
                        objectName: "remoteSwitch"
                        text: checked ? "Remote" : "Local"
                        onToggled: {
                            if (checked) {
                                stationPage.addressChanged = true
                            } else {
                                stationPage.applyAddress()
                            }
                        }
                    }
                    Label { text: "Hostname/IP Address"; color: foregroundColor }
                    TextField {
                        id: hostField
                        objectName: "hostField"
                        placeholderText: "127.0.0.1"
                        maximumLength: 253
                        onEditingFinished: if (text !== "") stationPage.addressChanged = true
                    }
                    Label { text: "Port Number"; color: foregroundColor }
                    TextField {
                        id: portField
                        objectName: "portField"
                        placeholderText: "10101"
                        maximumLength: 12
                        onEditingFinished: {
                            if (text === "")
                                text = "10101"
                            stationPage.addressChanged = true
                        }
                    }
                    ToolButton {
                        objectName: "reconnectButton"
                        text: "Reconnect"
                        onClicked: stationPage.applyAddress()
                    }
                }
            }
        }
    }
}
