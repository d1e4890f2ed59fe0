import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.LocalStorage 2.0
import QtTest 1.2
import com.tevok.chat 1.0
import "qrc:/qml"

// The Code Plugs page with a real `qdplug` and real contact and band
// models, in a window that offers the main window's properties, lists and
// configuration store. The bridge is the recording fake.
Item {
    id: root
    width: 640
    height: 580

    property bool suppress_warnings: false
    property bool scanning: false
    property bool user_scan_mode: true
    property int lqa_decay: 0
    property int lqa_window: 0
    property int cwWpm: 0
    property int preamble_short: 0
    property string emergencyAddr: "0000"
    property int channelAudioVolume: 0
    property bool soundEffects: false
    property string operatorGrid: "--"
    property real location_lat: 0.0
    property real location_lon: 0.0
    property var aleSelfAddrs: []
    property var aleSelfNetworks: []
    property var aleSelfPrimaries: []
    property var networkNames: []
    property var networkDwells: []
    property var networkTypes: []
    property var networkSounds: []
    property var networkPreambles: []
    property var networkReports: []
    property var networkVoices: []
    property var networkTxs: []
    property var networkFilterShortAddrs: []
    property var networkChannels: []
    property var aleNetNames: []
    property var aleNetAddresses: []
    property var aleNetNetworks: []
    property var aleNetLinks: []
    property var aleNetResponses: []
    property var aleNetMembers: []
    property var channelNames: []
    property var channelFrequencies: []
    property var channelModes: []
    property var channelScans: []
    property var channelTxs: []
    property var channelBandRxEnables: []
    property var channelBandTxEnables: []
    property var channelTraffics: []

    function configDb() {
        var db = LocalStorage.openDatabaseSync("CodePlugsTestDB", "1.0", "test", 100000)
        db.transaction(function(tx) {
            tx.executeSql("CREATE TABLE IF NOT EXISTS SorvaneMessengerConfig(config_name TEXT UNIQUE, config_value INTEGER)")
        })
        return db
    }
    function configStore(key, value) {
        configDb().transaction(function(tx) {
            tx.executeSql("REPLACE INTO SorvaneMessengerConfig VALUES(?, ?)", [key, value])
        })
    }
    function configRead(key) {
        var value
        configDb().readTransaction(function(tx) {
            var rs = tx.executeSql("SELECT * FROM SorvaneMessengerConfig WHERE config_name = ?", [key])
            if (rs.rows.length > 0)
                value = rs.rows.item(0).config_value
        })
        return value
    }

    SqlContactModel { id: contactModel }
    SqlBandModel { id: bandModel }

    Component { id: pageComponent; CodePlugsPage { width: 640; height: 580 } }

    TestCase {
        id: test
        name: "CodePlugsPage"
        when: windowShown

        property var page: null

        function fixture(name) { return Qt.resolvedUrl("../../ui/codeplugs/" + name) }

        function init() {
            root.scanning = false
            root.suppress_warnings = false
            root.aleSelfAddrs = []
            root.aleSelfNetworks = []
            contactModel.deleteAll()
            var names = bandModel.getNames()
            for (var i = 0; i < names.length; i++)
                bandModel.deleteBand(names[i])
            qdplug.clearLists()
            bridgeSpy.clear()
        }
        function cleanup() {
            if (page)
                page.destroy()
            page = null
        }
        function createPage() {
            page = pageComponent.createObject(root)
            verify(page !== null)
            return page
        }
        function child(name) {
            var found = findChild(page, name)
            verify(found !== null, "no " + name)
            return found
        }
        // Loads the fixture through the page's file path, as OK on the file
        // dialog does; the timer is triggered, not waited for.
        function loadFile(name, overwrite) {
            child("codePlugFileLoader").overwrite = overwrite
            page.fileChosen(fixture(name))
            verify(child("waitDialog").visible || child("waitDialog").opened)
            verify(child("loadTimer").running)
            compare(child("loadTimer").interval, 200)
            child("loadTimer").stop()
            bridgeSpy.clear()
            child("loadTimer").triggered()
        }
        function before(first, second) {
            var names = bridgeSpy.names()
            var a = names.indexOf(first)
            var b = names.lastIndexOf(second)
            verify(a >= 0, first)
            verify(b >= 0, second)
            verify(a < b, first + " before " + second)
        }
        // The arguments of each modSetting of `key`, oldest first.
        function settingValues(key) {
            var out = []
            var calls = bridgeSpy.callsOf("modSetting")
            for (var i = 0; i < calls.length; i++)
                if (calls[i][0] === key)
                    out.push(String(calls[i][1]))
            return out
        }
        function indexOfCall(name, args) {
            var calls = bridgeSpy.calls()
            for (var i = 0; i < calls.length; i++) {
                if (calls[i].name !== name)
                    continue
                var same = true
                for (var j = 0; j < args.length; j++)
                    same = same && String(calls[i].args[j]) === String(args[j])
                if (same)
                    return i
            }
            return -1
        }

        function test_creation_stops_scanning_and_close_restores_warnings() {
            root.scanning = true
            createPage()
            verify(!root.user_scan_mode)
            compare(bridgeSpy.callsOf("setScan"), [[false]])
            compare(bridgeSpy.callsOf("getSetting"), [["hfSystemCaFile"], ["codePlugWebUrl"]])
            root.suppress_warnings = true
            page.destroy()
            page = null
            wait(0)
            verify(!root.suppress_warnings)
        }

        function test_web_address_is_a_setting_and_empty_says_what_to_set() {
            createPage()
            compare(page.webCodePlugUrl, "")
            mouseClick(child("loadFromWebButton"))
            verify(child("errorDialog").opened)
            compare(child("errorLine1").text, "No web address set")
            compare(child("errorLine2").text, "Enter the code plug's web address (Web Address) first.")
            verify(!child("webDialog").opened)
            child("errorDialog").close()

            verify(bridgeSpy.raise("settingsDbGetSetting", ["codePlugWebUrl", " https://plugs.example/a.qdp "]))
            compare(child("webUrlField").text, "https://plugs.example/a.qdp")
            bridgeSpy.clear()
            var field = child("webUrlField")
            field.text = "https://127.0.0.1:9/b.qdp"
            field.editingFinished()
            compare(settingValues("codePlugWebUrl"), ["https://127.0.0.1:9/b.qdp"])
            field.editingFinished()
            compare(settingValues("codePlugWebUrl").length, 1)
            mouseClick(child("loadFromWebButton"))
            tryVerify(function() { return child("webDialog").opened })
            child("webDialog").close()
            compare(bridgeSpy.names().indexOf("getSetting"), -1)
        }

        function test_merge_or_overwrite_dialog() {
            createPage()
            mouseClick(child("loadFromFileButton"))
            var dialog = child("mergeDialog")
            tryVerify(function() { return dialog.opened })
            compare(dialog.title, "Load Code Plug From File")
            verify(child("mergeRadio").checked)
            verify(!child("overwriteRadio").checked)
            child("overwriteRadio").checked = true
            dialog.accept()
            verify(child("codePlugFileLoader").overwrite)
            compare(child("loadFileDialog").title, "Load Code Plug From File")
            child("loadFileDialog").close()
        }

        function test_failed_load_shows_the_error_and_applies_nothing() {
            createPage()
            loadFile("duplicate_section.qdp", false)
            verify(child("errorDialog").opened)
            compare(child("errorDialog").title, "Code Plug Error")
            compare(child("errorLine1").text, "Error while loading codeplug")
            compare(child("errorLine2").text, qdplug.get_errorString())
            verify(child("errorLine2").text.length > 0)
            verify(!child("waitDialog").opened)
            compare(bridgeSpy.names(), [])
            verify(!root.suppress_warnings)
        }

        // The engine stores' answers to the load under way.
        function answerStores(ok) {
            var loader = child("codePlugFileLoader")
            var waiting = loader.waitingFor.slice()
            for (var i = 0; i < waiting.length; i++)
                verify(bridgeSpy.raise("codePlugStoreLoaded", [waiting[i], ok === undefined ? true : ok[waiting[i]] !== false]))
        }
        // The pairs of the settings load, as name: value.
        function loadedSettings() {
            var calls = bridgeSpy.callsOf("loadSettings")
            compare(calls.length, 1)
            var pairs = calls[0][0]
            var out = {}
            for (var i = 0; i + 1 < pairs.length; i += 2)
                out[pairs[i]] = String(pairs[i + 1])
            return out
        }

        function test_import_merge() {
            createPage()
            loadFile("complete.qdp", false)
            // Every list is on its way, each to its store in one request.
            compare(child("codePlugFileLoader").waitingFor.sort(),
                    ["addresses", "channels", "nets", "networks", "settings"])
            compare(bridgeSpy.callsOf("loadChannels"), [[qdplug.getChannelList(), false]])
            compare(bridgeSpy.callsOf("loadAddresses"), [[qdplug.getSelfAddressList(), false]])
            compare(bridgeSpy.callsOf("loadNetworks"), [[qdplug.getNetworkList(), false]])
            compare(bridgeSpy.callsOf("loadNets"), [[qdplug.getAleNetList(), false]])
            compare(bridgeSpy.count("modSetting"), 0, "no setting alone")
            compare(bridgeSpy.count("newChannel") + bridgeSpy.count("deleteChannel"), 0)
            var stored = loadedSettings()
            compare(stored["LQAWindow"], "2")
            compare(stored["LQADecay"], "7")
            compare(stored["LbtTimeout"], "3")
            compare(stored["EnableSounding"], "1")
            compare(stored["HangupSoundLength"], "4")
            compare(stored["UseHangupSound"], "1")
            compare(stored["ScCallDetectThreshold"], "50")
            compare(stored["myHfLinkCall"], "K6X")
            compare(stored["sharesReportingKey"], "secret-key-123")
            compare(stored["radioType"], "Icom IC-7300")
            compare(stored["pttMethod"], "CAT")
            compare(stored["GpsLocationLat"], "47.123456000000")
            compare(stored["GpsLocationLon"], "-122.654321000000")
            // The stores of the window side are written already.
            compare(bandModel.getNames(), ["40m"])
            compare(contactModel.getNames(), ["Al"])
            compare(root.emergencyAddr, "0911")
            compare(Number(root.configRead("emergencyAddr")), 911)
            compare(root.channelAudioVolume, 50)
            verify(root.soundEffects)
            compare(bridgeSpy.count("start_operator_audio"), 1)

            // Nothing is applied to the running station, and nothing said,
            // before the settings store has answered.
            verify(child("waitDialog").opened)
            verify(!child("successDialog").opened)
            compare(bridgeSpy.count("set_lbt_timeout"), 0)
            compare(bridgeSpy.count("changeCatControl"), 0)
            compare(root.lqa_decay, 0)
            compare(root.operatorGrid, "--")

            answerStores()
            verify(!child("waitDialog").opened)
            verify(child("successDialog").opened)
            compare(child("successDialog").title, "Code Plug OK")
            compare(child("successText").text, "Loaded Successfully")
            verify(root.suppress_warnings)
            compare(root.lqa_decay, 7)
            compare(bridgeSpy.callsOf("set_lbt_timeout"), [[3000]])
            verify(bridgeSpy.callsOf("set_use_hangup_sound").length === 1)
            compare(bridgeSpy.callsOf("set_use_hangup_sound")[0], [true, 4000])
            // The modem applies the stored number itself, live as at start.
            fuzzyCompare(bridgeSpy.callsOf("set_selcall_call_detect_threshold")[0][0], 50, 1e-6)
            compare(root.preamble_short, 2000)
            before("changeCatControl", "setPttControlType")
            before("setPttControlType", "changeCatSerialDevice")
            before("changeCatSerialDevice", "openCat")
            compare(bridgeSpy.callsOf("changeCatSerialDevice"), [["/dev/ttyUSB0", 19200, 8, 0, 1, true]])
            compare(bridgeSpy.callsOf("set_operator_input_device"), [["Mic", 8000]])
            compare(bridgeSpy.callsOf("set_operator_output_device"), [["Speaker", 8000]])
            compare(root.operatorGrid, "CN87")

            var names = bridgeSpy.names()
            compare(names.slice(names.length - 5),
                    ["getAllAddresses", "getChannels", "getNetworks", "getNets", "getSetting"])
            compare(bridgeSpy.callsOf("getSetting").pop(), ["radioType"])
        }

        function test_import_overwrite() {
            root.aleSelfAddrs = ["OLD", "k6x"]
            root.aleSelfNetworks = ["NET Z", "NET A"]
            createPage()
            contactModel.newContact("Z1", "NET Z", "", 0, 0, 0, 1000, "Zed", "--", "--", "--", "--",
                                    "--", "--", "--", "--", "--", "--", false)
            loadFile("complete.qdp", true)
            compare(bridgeSpy.callsOf("loadChannels")[0][1], true)
            compare(bridgeSpy.callsOf("loadAddresses")[0][1], true)
            compare(bridgeSpy.callsOf("loadNetworks")[0][1], true)
            compare(bridgeSpy.callsOf("loadNets")[0][1], true)
            compare(bridgeSpy.count("deleteChannels") + bridgeSpy.count("deleteNetworks") +
                    bridgeSpy.count("deleteNets") + bridgeSpy.count("deleteAddress"), 0)
            compare(contactModel.getNames(), ["Al"])
            answerStores()
            verify(child("successDialog").opened)
        }

        // A store that refuses keeps what it had, is named, and nothing of
        // its part is applied; the others' parts stand.
        function test_a_refused_store_is_named_and_not_applied() {
            createPage()
            loadFile("complete.qdp", false)
            answerStores({ "settings": false, "channels": false })
            verify(!child("waitDialog").opened)
            verify(!child("successDialog").opened)
            verify(child("errorDialog").opened)
            compare(child("errorLine2").text, "Not loaded (left as they were): settings, channels")
            compare(bridgeSpy.count("set_lbt_timeout"), 0)
            compare(bridgeSpy.count("openCat"), 0)
            compare(root.lqa_decay, 0)
            // The refresh still comes, so the pages show what is stored.
            compare(bridgeSpy.count("getChannels"), 1)
        }

        function test_stores_that_never_answer_end_the_wait_with_an_error() {
            createPage()
            loadFile("complete.qdp", false)
            var loader = child("codePlugFileLoader")
            verify(loader.answerTimer.running)
            compare(loader.answerTimer.interval, 30000)
            verify(bridgeSpy.raise("codePlugStoreLoaded", ["channels", true]))
            loader.answerTimer.stop()
            loader.answerTimer.triggered()
            verify(child("errorDialog").opened)
            compare(child("errorLine2").text,
                    "No answer from the engine for: settings, own addresses, networks, ALE nets")
            verify(!child("successDialog").opened)
            // A late answer changes nothing.
            verify(bridgeSpy.raise("codePlugStoreLoaded", ["settings", true]))
            compare(bridgeSpy.count("set_lbt_timeout"), 0)
            verify(!child("successDialog").opened)
        }

        function test_saving_asks_for_the_settings_in_order() {
            createPage()
            var dialogs = [["saveAllDialog", "Save Complete plug to file"],
                           ["saveStationDialog", "Save Station code plug to file"],
                           ["saveSystemDialog", "Save System plug to file"],
                           ["saveDirectoryDialog", "Save Directory plug to file"]]
            for (var i = 0; i < dialogs.length; i++) {
                var dialog = child(dialogs[i][0])
                compare(dialog.title, dialogs[i][1])
                compare(dialog.defaultSuffix, "qdp")
            }
            bridgeSpy.clear()
            child("codePlugFileSaver").reload_settings()
            var asked = bridgeSpy.callsOf("getSetting")
            compare(asked.length, 49)
            compare(asked[0], ["CallRetryCount"])
            compare(asked[17], ["sharesReportingKey"])
            compare(asked[47], ["GridSquare"])
            compare(asked[48], ["hfLinkReportHost"])
        }

        function test_saving_takes_the_answers() {
            createPage()
            root.location_lat = 12.5
            qdplug.set_location_lat(1.0)
            child("codePlugFileSaver").reload_settings()
            verify(bridgeSpy.raise("settingsDbGetSetting", ["CallRetryCount", "3"]))
            compare(qdplug.get_ale_retries(), 3)
            verify(bridgeSpy.raise("settingsDbGetSetting", ["GpsLocationLat", "0.0"]))
            compare(qdplug.get_location_lat(), 1.0)
            verify(bridgeSpy.raise("settingsDbGetSetting", ["GpsLocationLat", "3.25"]))
            compare(qdplug.get_location_lat(), 12.5)
            verify(bridgeSpy.raise("settingsDbGetSetting", ["operatorAudioInputDevice", "Elsewhere"]))
            verify(qdplug.get_operator_audio_input_device() !== "Elsewhere")
            verify(bridgeSpy.raise("settingsDbGetSetting", ["sharesReportingKey", "k"]))
            verify(bridgeSpy.raise("settingsDbGetSetting", ["sharesReportingUrl", "https://u.example"]))
            compare(qdplug.getKeyList(), ["SHARES Reporting", "k"])
            compare(qdplug.getReportingUrlList(), ["SHARES Reporting", "https://u.example"])
            // The HFLink host goes beside it; none is written for a station
            // that has none.
            verify(bridgeSpy.raise("settingsDbGetSetting", ["hfLinkReportHost", "None"]))
            compare(qdplug.getReportingUrlList(), ["SHARES Reporting", "https://u.example"])
            verify(bridgeSpy.raise("settingsDbGetSetting", ["hfLinkReportHost", "hflink.example.net:8080"]))
            compare(qdplug.getReportingUrlList(), ["SHARES Reporting", "https://u.example",
                                                   "HFLink Reporting", "hflink.example.net:8080"])
        }

        // A code plug sets the HFLink host with the first entry of that name
        // among its reporting addresses; one that is no host is left out.
        function test_import_hflink_host_data() {
            return [
                { tag: "first of two", file: "reporting_hosts.qdp", host: "hflink.example.net:8080",
                  shares: "https://shares.example/r" },
                { tag: "not a host", file: "reporting_host_bad.qdp", host: undefined, shares: undefined },
            ]
        }
        function test_import_hflink_host(data) {
            createPage()
            loadFile(data.file, false)
            var stored = bridgeSpy.count("loadSettings") > 0 ? loadedSettings() : {}
            compare(stored["hfLinkReportHost"], data.host)
            compare(stored["sharesReportingUrl"], data.shares)
            answerStores()
            verify(child("successDialog").opened)
        }

        function test_emergency_address_is_padded_data() {
            return [
                { tag: "12", stored: "12", saved: "0012" },
                { tag: "empty", stored: "", saved: "0000" },
                { tag: "0911", stored: "0911", saved: "0911" },
            ]
        }
        function test_emergency_address_is_padded(data) {
            createPage()
            root.configStore("emergencyAddr", data.stored)
            child("codePlugFileSaver").save_ui_settings()
            compare(qdplug.get_cfg_selcall_emergency_call_address(), data.saved)
        }

        function test_save_outcomes() {
            createPage()
            bandModel.newBand("40m", 7000000, 7300000, true, false)
            var saver = child("codePlugFileSaver")
            saver.reload_settings()
            saver.save_station(Qt.resolvedUrl("file://" + testStoragePath + "/station.qdp"))
            verify(child("successDialog").opened)
            compare(child("successText").text, "Saved Successfully")
            compare(qdplug.getBandList().length, 5)
            compare(qdplug.getChannelList().length, 0, "a station plug gathers no channels")
            child("successDialog").close()

            saver.save_system("file://" + testStoragePath + "/no/such/folder/system.qdp")
            verify(child("errorDialog").opened)
            compare(child("errorLine1").text, "While saving codeplug:")
            compare(child("errorLine2").text, qdplug.get_errorString())
            child("errorDialog").close()
            // A later load error keeps that first line.
            loadFile("duplicate_section.qdp", false)
            compare(child("errorLine1").text, "While saving codeplug:")
        }
    }
}
