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
    Component { id: unfinishedComponent; UnfinishedCodePlugLoad {} }

    TestCase {
        id: test
        name: "CodePlugsPage"
        when: windowShown

        property var page: null

        function fixture(name) { return Qt.resolvedUrl("../../ui/codeplugs/" + name) }

        function init() {
            root.configDb().transaction(function(tx) {
                tx.executeSql("DELETE FROM SorvaneMessengerConfig WHERE config_name = ?",
                              ["codePlugLoadUnfinished"])
            })
            root.scanning = false
            root.lqa_decay = 0
            root.operatorGrid = "--"
            root.suppress_warnings = false
            root.aleSelfAddrs = []
            root.aleSelfNetworks = []
            root.channelNames = []
            root.networkNames = []
            root.networkChannels = []
            root.aleNetNames = []
            root.aleNetNetworks = []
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

        // A plug refused before anything is applied: its reason on the page,
        // no store asked, nothing of the window's own stores changed.
        function refusedWithNothingStored(reason) {
            verify(child("errorDialog").opened)
            compare(child("errorLine1").text, "Error while loading codeplug")
            compare(child("errorLine2").text, reason)
            verify(!child("waitDialog").opened)
            verify(!child("successDialog").opened)
            compare(bridgeSpy.names(), [])
            compare(bandModel.getNames(), [])
            compare(contactModel.getNames(), [])
            compare(root.configRead("codePlugLoadUnfinished"), undefined)
            verify(!root.suppress_warnings)
        }

        function test_a_code_plug_cut_or_damaged_is_refused_with_the_reason_data() {
            return [
                { tag: "cut inside [Channels]", file: "cut_in_channels.qdp",
                  reason: "The code plug is cut short: its last line (line 75, \"Channel2=CH2,1410\") "
                          + "has no line end. Nothing was loaded." },
                { tag: "a channel line lost", file: "channel_line_lost.qdp",
                  reason: "Channels: Channel1 is missing: lines of the plug are lost. Nothing was loaded." },
            ]
        }
        function test_a_code_plug_cut_or_damaged_is_refused_with_the_reason(data) {
            for (var overwrite = 0; overwrite < 2; overwrite++) {
                createPage()
                loadFile(data.file, overwrite === 1)
                refusedWithNothingStored(data.reason)
                page.destroy()
                page = null
            }
        }

        // Sections missing from a plug, or a network naming a channel the
        // plug lacks: refused where the load would leave a name pointing at
        // nothing in this station, with the names.
        function test_a_code_plug_missing_what_it_names_is_refused_data() {
            return [
                { tag: "[Channels] missing", file: "missing_channels.qdp", overwrite: false,
                  reason: "network NET A names channel CH1; network NET A names channel CH2" },
                { tag: "[Networks] missing", file: "missing_networks.qdp", overwrite: false,
                  reason: "ALE net GRP names network NET A; own address K6X names network NET A" },
                { tag: "a network naming a channel the plug lacks", file: "network_broken_channel.qdp",
                  overwrite: true, reason: "network NET A names channel CH9" },
                { tag: "old network naming a channel the plug replaces", file: "missing_networks.qdp",
                  overwrite: true, station: true,
                  reason: "network OLD NET names channel OLD CH" },
            ]
        }
        function test_a_code_plug_missing_what_it_names_is_refused(data) {
            if (data.station) {
                root.channelNames = ["OLD CH"]
                root.networkNames = ["OLD NET", "NET A"]
                root.networkChannels = ["OLD CH", ""]
            }
            createPage()
            loadFile(data.file, data.overwrite)
            refusedWithNothingStored("Not loaded: after this load these names would point at nothing: "
                                     + data.reason + ". Nothing was stored.")
        }

        // What the station holds fills in for what the plug lacks; the
        // success names what was not in the plug.
        function test_a_code_plug_missing_a_section_says_so_when_loaded() {
            root.channelNames = ["CH1", "CH2", "CH9"]
            createPage()
            loadFile("missing_channels.qdp", false)
            verify(!child("errorDialog").opened)
            compare(bridgeSpy.count("loadChannels"), 0)
            compare(bridgeSpy.count("loadNetworks"), 1)
            answerStores()
            verify(child("successDialog").opened)
            compare(child("successText").text,
                    "Loaded: controls, radio, audio, bands, networks, ALE nets, own addresses, "
                    + "directory, reporting keys, reporting URLs, location.\nNot in the plug: channels.")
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
            compare(child("successText").text,
                    "Loaded Successfully\nLoaded: controls, radio, audio, channels, bands, networks, "
                    + "ALE nets, own addresses, directory, reporting keys, reporting URLs, location.")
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
            // Channels and networks are merged first and replaced whole last.
            compare(bridgeSpy.callsOf("loadChannels"),
                    [[qdplug.getChannelList(), false], [qdplug.getChannelList(), true]])
            compare(bridgeSpy.callsOf("loadNetworks"),
                    [[qdplug.getNetworkList(), false], [qdplug.getNetworkList(), true]])
            compare(bridgeSpy.callsOf("loadAddresses")[0][1], true)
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
                    "No answer from the engine for: settings, networks, ALE nets, own addresses")
            verify(!child("successDialog").opened)
            // A late answer changes nothing.
            verify(bridgeSpy.raise("codePlugStoreLoaded", ["settings", true]))
            compare(bridgeSpy.count("set_lbt_timeout"), 0)
            verify(!child("successDialog").opened)
        }

        // The engine's stores as the load's requests leave them, one request
        // at a time (each store takes its list whole): a station whose own
        // address, ALE net and network name what it had before the plug.
        function storesAfterEachRequest() {
            var station = { channels: ["OLD CH"], networks: { "OLD NET": ["OLD CH"] },
                            addresses: [["OLD", "OLD NET"]], nets: [["OLD GRP", "OLD NET"]] }
            var steps = []
            var calls = bridgeSpy.calls()
            for (var i = 0; i < calls.length; i++) {
                var list = calls[i].args[0]
                var replace = calls[i].args[1] === true
                var j
                if (calls[i].name === "loadChannels") {
                    var channels = replace ? [] : station.channels.slice()
                    for (j = 0; j + 12 <= list.length; j += 12)
                        if (channels.indexOf(list[j + 1]) < 0)
                            channels.push(list[j + 1])
                    station.channels = channels
                } else if (calls[i].name === "loadNetworks") {
                    var networks = replace ? {} : Object.assign({}, station.networks)
                    for (j = 0; j + 11 <= list.length; j += 11)
                        networks[list[j]] = String(list[j + 10]).split(",")
                    station.networks = networks
                } else if (calls[i].name === "loadAddresses") {
                    var addresses = replace ? [] : station.addresses.slice()
                    for (j = 0; j + 3 <= list.length; j += 3)
                        addresses.push([String(list[j]).toUpperCase(), list[j + 1]])
                    station.addresses = addresses
                } else if (calls[i].name === "loadNets") {
                    var nets = replace ? [] : station.nets.slice()
                    for (j = 0; j + 6 <= list.length; j += 6)
                        nets.push([list[j], list[j + 2]])
                    station.nets = nets
                } else {
                    continue
                }
                steps.push({ after: calls[i].name + (replace ? " (replace)" : ""),
                             station: JSON.parse(JSON.stringify(station)) })
            }
            return steps
        }

        function test_a_load_stopped_anywhere_leaves_no_name_dangling_data() {
            return [ { tag: "merge", overwrite: false }, { tag: "overwrite", overwrite: true } ]
        }
        function test_a_load_stopped_anywhere_leaves_no_name_dangling(data) {
            createPage()
            loadFile("complete.qdp", data.overwrite)
            var steps = storesAfterEachRequest()
            verify(steps.length >= 4)
            for (var s = 0; s < steps.length; s++) {
                var st = steps[s].station
                for (var a = 0; a < st.addresses.length; a++)
                    verify(st.networks[st.addresses[a][1]] !== undefined,
                           "after " + steps[s].after + ": own address " + st.addresses[a][0] +
                           " names missing network " + st.addresses[a][1])
                for (var n = 0; n < st.nets.length; n++)
                    verify(st.networks[st.nets[n][1]] !== undefined,
                           "after " + steps[s].after + ": ALE net " + st.nets[n][0] +
                           " names missing network " + st.nets[n][1])
                for (var name in st.networks)
                    for (var c = 0; c < st.networks[name].length; c++)
                        verify(st.channels.indexOf(st.networks[name][c]) >= 0,
                               "after " + steps[s].after + ": network " + name +
                               " names missing channel " + st.networks[name][c])
            }
            // In the end the station holds the plug (and, merged, what it had).
            var last = steps[steps.length - 1].station
            compare(last.addresses.map(function(x) { return x.join("/") }),
                    data.overwrite ? ["K6X/NET A"] : ["OLD/OLD NET", "K6X/NET A"])
            compare(Object.keys(last.networks).sort(), data.overwrite ? ["NET A"] : ["NET A", "OLD NET"])
            compare(last.channels.sort(), data.overwrite ? ["CH1", "CH2"] : ["CH1", "CH2", "OLD CH"])
        }

        // The program ends while the stores take the plug: the next start
        // tells which parts were taken and loads the same plug again.
        function test_an_unfinished_load_is_told_at_the_next_start() {
            createPage()
            loadFile("complete.qdp", true)
            var waiting = child("codePlugFileLoader").waitingFor.slice()
            compare(waiting, ["settings", "channels", "networks", "nets", "addresses", "networks", "channels"])
            verify(bridgeSpy.raise("codePlugStoreLoaded", ["settings", true]))
            verify(bridgeSpy.raise("codePlugStoreLoaded", ["channels", true]))
            verify(bridgeSpy.raise("codePlugStoreLoaded", ["networks", true]))
            // The end of the program: nothing more is answered.
            page.destroy()
            page = null
            wait(0)

            var notice = createTemporaryObject(unfinishedComponent, root)
            verify(notice.check())
            tryVerify(function() { return notice.opened })
            compare(notice.title, "Code Plug Load Not Finished")
            var lines = notice.text.split("\n")
            compare(lines[0], "The code plug load (Overwrite) of")
            compare(lines[1], String(fixture("complete.qdp")))
            compare(lines[3], "Loaded: settings, bands, directory, window settings")
            // Channels and networks were merged, not yet replaced.
            compare(lines[4], "Not loaded, or not confirmed: channels, networks, ALE nets, own addresses")
            compare(notice.standardButton(Dialog.Ok).text, "Load Again")
            compare(notice.standardButton(Dialog.Cancel).text, "Dismiss")

            var again = []
            notice.loadAgain.connect(function(r) { again.push(r) })
            notice.accept()
            compare(again.length, 1)
            compare(again[0].url, String(fixture("complete.qdp")))
            compare(again[0].overwrite, true)
            compare(root.configRead("codePlugLoadUnfinished"), undefined, "told once")
            verify(!createTemporaryObject(unfinishedComponent, root).check())

            // Loading again: the same file, overwriting again, to the end.
            createPage()
            child("codePlugFileLoader").overwrite = false
            page.loadAgain(again[0])
            verify(child("loadTimer").running)
            child("loadTimer").stop()
            bridgeSpy.clear()
            child("loadTimer").triggered()
            compare(bridgeSpy.callsOf("loadAddresses")[0][1], true)
            verify(root.configRead("codePlugLoadUnfinished") !== undefined)
            answerStores()
            verify(child("successDialog").opened)
            compare(root.configRead("codePlugLoadUnfinished"), undefined)
        }

        function test_a_finished_or_refused_load_leaves_nothing_to_tell() {
            createPage()
            loadFile("complete.qdp", false)
            answerStores({ "channels": false })
            verify(child("errorDialog").opened)
            compare(root.configRead("codePlugLoadUnfinished"), undefined)
            // Nor does a record the store holds that is no record.
            root.configStore("codePlugLoadUnfinished", "{not json")
            verify(!createTemporaryObject(unfinishedComponent, root).check())
            compare(root.configRead("codePlugLoadUnfinished"), undefined)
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
