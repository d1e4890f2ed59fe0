import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2
import "qrc:/qml/maidenhead2latlon.js" as Maidenhead
import "settings_controls.js" as Controls

// The station settings page on the window's settings stack, and the grid
// square conversion it uses.
TestCase {
    id: test
    name: "StationPage"
    when: windowShown

    property var main: null
    property var app: null
    property var stack: null
    property var page: null

    function init() {
        bridgeSpy.answer("fullScreen", false)
        bridgeSpy.answer("isSplitBuild", false)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        app = findChild(main, "appWindow")
        stack = findChild(app, "settingsStack")
        tryVerify(function() { return bridgeSpy.count("openCtrlConnection") > 0 }, 5000)
        app.selectSettingsPage()
        bridgeSpy.clear()
    }
    function cleanup() {
        if (stack.depth > 1)
            closePage()
        main.destroy()
        main = null
        app = null
        stack = null
    }
    function openPage() {
        page = stack.push("qrc:/qml/OperatorSettingsPage.qml", {}, StackView.Immediate)
        verify(page !== null)
    }
    function closePage() {
        stack.pop(StackView.Immediate)
        wait(0)
        page = null
    }
    function child(name) {
        var found = findChild(page, name)
        verify(found !== null, "no " + name)
        return found
    }
    function enter(name, text) {
        var field = child(name)
        field.text = text
        field.editingFinished()
    }
    function modSettings() {
        return bridgeSpy.callsOf("modSetting")
    }
    function reply(key, value) {
        verify(bridgeSpy.raise("settingsDbGetSetting", [key, value]))
    }

    function test_grid_squares_data() {
        return [
            { tag: "FN20", grid: "FN20", lat: 40, lon: -76 },
            { tag: "JJ00aa", grid: "JJ00aa", lat: 0, lon: 0 },
            { tag: "two letters", grid: "fn", lat: 40, lon: -80 },
            { tag: "eight characters", grid: "FN20xr59", lat: 40 + 17 / 24 + 9 / 240, lon: -76 + 23 * 2 / 24 + 5 * 2 / 240 },
            { tag: "odd length", grid: "FN2", lat: undefined },
            { tag: "field out of range", grid: "SN20", lat: undefined },
            { tag: "subsquare out of range", grid: "FN20zz", lat: undefined },
            { tag: "empty", grid: "", lat: undefined },
        ]
    }
    function test_grid_squares(data) {
        var corner = Maidenhead.get_grid_square(data.grid)
        if (data.lat === undefined) {
            compare(corner, undefined)
            return
        }
        fuzzyCompare(corner.lat, data.lat, 1e-9)
        fuzzyCompare(corner.lon, data.lon, 1e-9)
    }

    function test_opening() {
        main.networkNames = ["ALE1", "SEL1"]
        main.configStore("operatorRig", "IC-7300")
        openPage()
        compare(main.inStationView, true)
        var names = bridgeSpy.names().filter(function(n) { return n === "getSerialDevices" || n === "getSetting" })
        compare(names[0], "getSerialDevices")
        compare(bridgeSpy.callsOf("getSetting").map(function(a) { return a[0] }),
                ["myCall", "myHfLinkCall", "cwWordsPerMinute", "cwIdOnHangup", "gpsResponseEnabled",
                 "gpsAutomaticReports", "GpsLocationLat", "GpsLocationLon", "GridSquare",
                 "gpsDeviceEnable", "gpsSerialDevice", "gpsSerialDeviceBaud", "gpsSerialDeviceBits",
                 "gpsSerialDeviceParity", "gpsSerialDeviceStopBits", "gpsSerialDeviceRtsCts",
                 "positionReportInterval", "positionReportDestAddr", "positionReportDestNetwork",
                 "positionReportMinChange", "positionReportUseGpr"])
        compare(child("networkCombo").model, ["(Select Network)", "ALE1", "SEL1"])
        compare(child("rigField").text, "IC-7300")
        compare(child("powerField").text, "")
        compare(main.operatorRig, "IC-7300")
        verify(!child("remoteGroup").visible)
    }

    function test_position_rules_data() {
        return [
            { tag: "grid FN20", field: "gridField", text: "FN20", lat: 40, lon: -76,
              stored: [["GridSquare", "FN20"], ["GpsLocationLat", "40.000000000000"],
                       ["GpsLocationLon", "-76.000000000000"]] },
            { tag: "grid JJ00aa", field: "gridField", text: "JJ00aa", lat: 0, lon: 0,
              stored: [["GridSquare", "JJ00aa"], ["GpsLocationLat", "0.000000000000"],
                       ["GpsLocationLon", "0.000000000000"]] },
            { tag: "grid FN2", field: "gridField", text: "FN2", lat: 12, lon: 34,
              stored: [["GridSquare", "FN2"]] },
            { tag: "latitude cleared", field: "latField", text: "", lat: 0, lon: 34,
              stored: [["GpsLocationLat", "0.000000000000"]] },
            { tag: "latitude", field: "latField", text: "-33.5", lat: -33.5, lon: 34,
              stored: [["GpsLocationLat", "-33.500000000000"]] },
            { tag: "latitude not a number", field: "latField", text: "abc", lat: 12, lon: 34, stored: [],
              invalid: true },
            { tag: "latitude beyond 90", field: "latField", text: "91", lat: 12, lon: 34, stored: [],
              invalid: true },
            { tag: "longitude beyond 180", field: "lonField", text: "-180.5", lat: 12, lon: 34, stored: [],
              invalid: true },
            { tag: "longitude", field: "lonField", text: "151.25", lat: 12, lon: 151.25,
              stored: [["GpsLocationLon", "151.250000000000"]] },
        ]
    }
    function test_position_rules(data) {
        openPage()
        verify(!child(data.field).enabled, "editable before its value loaded")
        reply("GridSquare", "")
        reply("GpsLocationLat", "12.000000000000")
        reply("GpsLocationLon", "34.000000000000")
        bridgeSpy.clear()
        enter(data.field, data.text)
        compare(modSettings(), data.stored)
        // The window's position follows once the store kept the degrees.
        compare([main.location_lat, main.location_lon], [12, 34])
        Controls.answerStores(bridgeSpy, true)
        compare(main.location_lat, data.lat)
        compare(main.location_lon, data.lon)
        if (data.field === "gridField" && data.stored.length > 1) {
            compare(main.from_location_lat, data.lat)
            compare(main.from_location_lon, data.lon)
            compare(main.gps_status, 0)
            compare(Number(child("latField").text), data.lat)
        }
        compare(child(data.field).invalid === true, data.invalid === true)
        bridgeSpy.clear()
    }

    // The operator's name is typed here and kept: the window has it at
    // its next start, and the activity export signs with its initials.
    function test_operator_name_is_stored_and_signs_the_export() {
        openPage()
        var field = child("nameField")
        verify(!field.readOnly)
        compare(field.text, "")
        enter("nameField", "  Ann Bo Cole ")
        compare(main.operatorName, "Ann Bo Cole")
        compare(String(main.configRead("operatorName")), "Ann Bo Cole")
        var saver = findChild(app, "logFileSaver")
        compare(saver.initials(main.operatorName), "ABC")
        closePage()
        // A new window reads it from the store once its engine link opens.
        main.destroy()
        var component = Qt.createComponent("qrc:/main.qml")
        main = component.createObject(test)
        app = findChild(main, "appWindow")
        stack = findChild(app, "settingsStack")
        compare(main.operatorName, "--")
        verify(bridgeSpy.raise("ctrlConnected", []))
        compare(main.operatorName, "Ann Bo Cole")
        app.selectSettingsPage()
        openPage()
        compare(child("nameField").text, "Ann Bo Cole")
        // Cleared: no name, and no initials rather than "-".
        enter("nameField", "")
        compare(main.operatorName, "--")
        compare(String(main.configRead("operatorName")), "--")
        compare(findChild(app, "logFileSaver").initials(main.operatorName), "")
    }

    function test_station_fields() {
        openPage()
        enter("rigField", "ic-7300")
        compare(main.operatorRig, "ic-7300")
        compare(String(main.configRead("operatorRig")), "ic-7300")
        // The switch waits for its stored value; the engine takes "1".
        verify(!child("gpsDeviceBox").enabled)
        reply("gpsDeviceEnable", "0")
        verify(child("gpsDeviceBox").enabled)
        child("gpsDeviceBox").checked = true
        child("gpsDeviceBox").clicked()
        compare(modSettings(), [["gpsDeviceEnable", "1"]])
        bridgeSpy.clear()
        reply("positionReportDestAddr", "POS1")
        enter("destAddrField", "")
        compare(modSettings(), [["positionReportDestAddr", "POS"]])
        bridgeSpy.clear()
        // A stored value shows and is not written back; the operator's is.
        reply("positionReportMinChange", "0")
        compare(child("minChangeSpin").title, "Report On Change (disabled)")
        compare(modSettings(), [])
        child("minChangeSpin").value = 25
        child("minChangeSpin").spinBox.valueModified()
        compare(modSettings(), [["positionReportMinChange", "25"]])
        compare(child("cwSpin").spinBox.displayText, "20.0")
    }

    function test_station_replies() {
        main.networkNames = ["ALE1", "SEL1"]
        openPage()
        var cases = ["0.0", "0", "--", ""]
        for (var i = 0; i < cases.length; i++) {
            main.location_lat = 5
            child("latField").text = "5"
            reply("GpsLocationLat", cases[i])
            compare(main.location_lat, 0, cases[i])
            compare(child("latField").text, "", cases[i])
        }
        reply("GpsLocationLon", "-122.25")
        compare(main.location_lon, -122.25)
        reply("gpsDeviceEnable", "true")
        verify(child("gpsDeviceBox").checked)
        reply("gpsDeviceEnable", "0")
        verify(!child("gpsDeviceBox").checked)
        reply("gpsDeviceEnable", "1")
        verify(child("gpsDeviceBox").checked)
        reply("gpsSerialDeviceParity", "2")
        verify(child("evenParity").checked)
        reply("gpsSerialDeviceBits", "9")
        verify(child("eightBits").checked)
        reply("gpsSerialDeviceBits", "7")
        verify(child("sevenBits").checked)
        reply("positionReportDestNetwork", "SEL1")
        compare(child("networkCombo").currentText, "SEL1")
        reply("positionReportDestNetwork", "GONE")
        compare(child("networkCombo").currentIndex, 0)
        verify(bridgeSpy.raise("networkDbGetNetworks", [["N1", 0, 6, 0, 0, 0, 0, 0, 0, "",
                                                         "N2", 0, 6, 0, 0, 0, 0, 0, 0, ""]]))
        compare(child("networkCombo").model, ["(Select Network)", "N1", "N2"])
        reply("cwWordsPerMinute", "12")
        compare(main.cwWpm, 12)
        child("gridField").text = "FN20"
        verify(bridgeSpy.raise("gpsFix", [1.5, 2.5]))
        compare(child("gridField").text, "")
        compare(child("latField").text, "1.5")
        compare(child("lonField").text, "2.5")
    }

    function test_closing_recomputes_the_position_from_the_grid() {
        openPage()
        reply("GridSquare", "FN20")
        reply("gpsDeviceEnable", "1")
        child("latField").text = ""
        child("lonField").text = ""
        bridgeSpy.clear()
        closePage()
        compare(bridgeSpy.names(), ["modSetting", "modSetting", "set_gps_location", "set_gps_status"])
        compare(bridgeSpy.callsOf("set_gps_location"), [[40, -76]])
        compare(bridgeSpy.callsOf("set_gps_status"), [[0]])
        compare(bridgeSpy.callsOf("modSetting"), [["GpsLocationLat", "40.000000000000"],
                                                  ["GpsLocationLon", "-76.000000000000"]])
        compare(main.inStationView, false)
    }

    function test_identity_data() {
        return [
            { tag: "call sign", field: "callSignField", key: "myCall", input: " w1aw/p",
              calls: [["modSetting", "myCall", "W1AW/P"]],
              kept: [["set_address", "", "", "W1AW/P", ""], ["lc_set_id", "W1AW/P"]] },
            { tag: "hflink call", field: "hfLinkCallField", key: "myHfLinkCall", input: "k1abc",
              calls: [["modSetting", "myHfLinkCall", "K1ABC"]] },
            { tag: "hflink cleared", field: "hfLinkCallField", key: "myHfLinkCall", input: "", stored: "K1ABC",
              calls: [["modSetting", "myHfLinkCall", "NOCALL"]] },
            { tag: "call sign refused", field: "callSignField", key: "myCall", input: "W1 AW", calls: [],
              error: "A call sign is 1 to 15 letters, digits and \"/\"." },
            { tag: "call sign empty", field: "callSignField", key: "myCall", input: "", calls: [],
              error: "A call sign is 1 to 15 letters, digits and \"/\"." },
        ]
    }
    function test_identity(data) {
        openPage()
        var field = child(data.field)
        verify(!field.enabled)
        var stored = data.stored === undefined ? "NOCALL" : data.stored
        reply(data.key, stored)
        compare(field.text, stored)
        bridgeSpy.clear()
        field.apply(data.input)
        compare(bridgeSpy.calls(), Controls.asCalls(data.calls))
        compare(field.error, data.error === undefined ? "" : data.error)
        compare(main.myCall, "NOCALL", "the window keeps nothing before the store kept it")
        Controls.answerStores(bridgeSpy, true)
        compare(bridgeSpy.calls(), Controls.asCalls(data.calls.concat(data.kept === undefined ? [] : data.kept)))
        if (data.key === "myCall")
            compare(main.myCall, data.calls.length > 0 ? "W1AW/P" : "NOCALL")
    }

    function test_a_refused_call_sign_leaves_the_stored_one_and_says_why() {
        main.myCall = "K1ABC"
        openPage()
        reply("myCall", "K1ABC")
        bridgeSpy.clear()
        child("callSignField").apply("W1AW")
        Controls.answerStores(bridgeSpy, false, "attempt to write a readonly database")
        compare(child("callSignField").text, "K1ABC")
        compare(main.myCall, "K1ABC")
        compare(bridgeSpy.count("set_address"), 0)
        compare(bridgeSpy.count("lc_set_id"), 0)
        compare(findChild(main, "statusLine").text,
                "Call sign was not stored: attempt to write a readonly database. The stored value is shown.")
        // The store's answer to the window's second look stands.
        compare(bridgeSpy.callsOf("getSetting"), [["myCall"]])
        reply("myCall", "K1ABC")
        compare(child("callSignField").text, "K1ABC")
    }

    function test_a_call_sign_typed_as_the_page_is_left_still_reaches_the_engine() {
        openPage()
        reply("myCall", "K1ABC")
        bridgeSpy.clear()
        // The click on "Settings" ends the editing and leaves at once.
        child("callSignField").apply("W1AW")
        closePage()
        compare(bridgeSpy.callsOf("modSetting"), [["myCall", "W1AW"]])
        compare(bridgeSpy.callsOf("set_address"), [["", "", "W1AW", ""]])
        compare(bridgeSpy.callsOf("lc_set_id"), [["W1AW"]])
        compare(main.myCall, "W1AW")
        // The store's answer after the page has gone changes nothing more.
        Controls.answerStores(bridgeSpy, true)
        compare(bridgeSpy.count("lc_set_id"), 1)
    }

    function test_the_hflink_call_follows_a_call_sign_it_was_never_set_apart_from_data() {
        return [
            { tag: "never set", hfLink: "NOCALL", call: "W1AW", follows: true },
            { tag: "the call sign it followed", hfLink: "K1ABC", call: "W1AW", follows: true },
            { tag: "set apart", hfLink: "N0HF", call: "W1AW", follows: false },
            { tag: "a call sign HFLINK cannot take", hfLink: "NOCALL", call: "W1AW/P", follows: false },
        ]
    }
    function test_the_hflink_call_follows_a_call_sign_it_was_never_set_apart_from(data) {
        openPage()
        reply("myCall", "K1ABC")
        reply("myHfLinkCall", data.hfLink)
        bridgeSpy.clear()
        child("callSignField").apply(data.call)
        Controls.answerStores(bridgeSpy, true)
        var changes = bridgeSpy.callsOf("modSetting")
        compare(changes, data.follows ? [["myCall", data.call], ["myHfLinkCall", data.call]] : [["myCall", data.call]])
        bridgeSpy.raise("settingsDbModSetting", ["myHfLinkCall", data.call, true, ""])
        compare(child("hfLinkCallField").text, data.follows ? data.call : data.hfLink)
    }

    function test_leaving_before_the_replies_stores_nothing() {
        openPage()
        bridgeSpy.clear()
        closePage()
        compare(bridgeSpy.count("modSetting"), 0)
        // Loaded and left untouched: the GPS device stays as stored.
        openPage()
        reply("gpsDeviceEnable", "1")
        reply("cwWordsPerMinute", "12")
        reply("positionReportInterval", "90")
        bridgeSpy.clear()
        closePage()
        compare(bridgeSpy.count("modSetting"), 0)
    }

    function test_split_build_address() {
        bridgeSpy.answer("isSplitBuild", true)
        bridgeSpy.answer("getCtlUrl", "tcp://127.0.0.1:10101")
        main.configStore("backendRemote", 1)
        main.configStore("backendCtlUrl", "tcp://host:5000")
        openPage()
        verify(child("remoteGroup").visible)
        compare(child("remoteGroup").title, "Remote UI Control Address (DISCONNECTED)")
        compare(child("hostField").text, "host")
        compare(child("portField").text, "5000")
        enter("hostField", "h")
        enter("portField", "")
        compare(child("portField").text, "10101")
        bridgeSpy.clear()
        child("reconnectButton").clicked()
        compare(bridgeSpy.names(), ["closeCtrlConnection", "setUrl", "openCtrlConnection"])
        compare(bridgeSpy.callsOf("setUrl"), [["tcp://h:10101", "tcp://h:10102", "tcp://h:10103"]])
        compare(String(main.configRead("backendCtlUrl")), "tcp://h:10101")
        compare(String(main.configRead("backendMicPubUrl")), "tcp://h:10103")
        compare(Number(main.configRead("backendRemote")), 1)
        bridgeSpy.clear()
        var remote = child("remoteSwitch")
        remote.toggle()
        remote.toggled()
        compare(bridgeSpy.callsOf("setUrl"), [["tcp://127.0.0.1:10101", "", ""]])
        compare(Number(main.configRead("backendRemote")), 0)
        bridgeSpy.answer("isSplitBuild", false)
        bridgeSpy.answer("getCtlUrl", "")
        main.configStore("backendRemote", 0)
    }
}
