import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.LocalStorage 2.0
import QtTest 1.2
import "qrc:/qml"

// The waterfall page in a window that offers what the main window would:
// the signal meter, the configuration store and the data-display timer.
Item {
    id: root
    width: 640
    height: 480

    property real signal_meter_value: 1.0
    property var storeWrites: []

    function configDb() {
        var db = LocalStorage.openDatabaseSync("SpectrumViewTestDB", "1.0", "test", 100000)
        db.transaction(function(tx) {
            tx.executeSql("CREATE TABLE IF NOT EXISTS SorvaneMessengerConfig(config_name TEXT UNIQUE, config_value INTEGER)")
        })
        return db
    }
    function configDefault(key, value) {
        configDb().transaction(function(tx) {
            tx.executeSql("INSERT OR IGNORE INTO SorvaneMessengerConfig VALUES(?, ?)", [key, value])
        })
    }
    function configStore(key, value) {
        storeWrites.push(key)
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
    function configClear() {
        configDb().transaction(function(tx) { tx.executeSql("DELETE FROM SorvaneMessengerConfig") })
    }

    Timer { id: dataShowTimer; interval: 30000 }

    Component { id: viewComponent; SpectrumView { width: 640; height: 480; isEnabled: true } }

    TestCase {
        id: test
        name: "SpectrumView"
        when: windowShown

        property var view: null

        function init() {
            bridgeSpy.clear()
            root.configClear()
            root.storeWrites = []
        }
        function cleanup() {
            if (view)
                view.destroy()
            view = null
        }
        function createView() {
            view = createTemporaryObject(viewComponent, root)
            verify(view !== null)
            root.storeWrites = []
            return view
        }
        function child(name) {
            var found = findChild(view, name)
            verify(found !== null, "no " + name)
            return found
        }

        function test_defaults_are_stored_and_applied() {
            createView()
            compare(Number(root.configRead("waterfallColor")), 1)
            compare(Number(root.configRead("waterfallAnnotate")), 1)
            compare(String(root.configRead("waterfallSensitivity")), "0.3")
            compare(Number(root.configRead("cPanelHidden")), 0)
            var plot = child("waterfallPlot")
            verify(plot.paletteColor)
            verify(plot.annotate)
            verify(plot.isEnabled)
            fuzzyCompare(plot.sensitivity, 0.3, 1e-6)
            fuzzyCompare(child("sensitivitySlider").value, 0.3, 1e-6)
            verify(child("colorSwitch").checked)
            verify(child("annotateSwitch").checked)
            verify(!view.panelHidden)
        }

        function test_stored_values_are_kept() {
            root.configStore("waterfallColor", 0)
            root.configStore("waterfallAnnotate", 0)
            root.configStore("waterfallSensitivity", 0.75)
            root.configStore("cPanelHidden", 1)
            createView()
            compare(Number(root.configRead("waterfallColor")), 0)
            compare(Number(root.configRead("waterfallSensitivity")), 0.75)
            var plot = child("waterfallPlot")
            verify(!plot.paletteColor)
            verify(!plot.annotate)
            fuzzyCompare(plot.sensitivity, 0.75, 1e-6)
            verify(!child("colorSwitch").checked)
            verify(view.panelHidden)
        }

        function test_controls_are_stored() {
            createView()
            var slider = child("sensitivitySlider")
            compare(slider.from, 0.01)
            compare(slider.to, 1.0)
            compare(slider.stepSize, 0.01)

            var annotate = child("annotateSwitch")
            mouseClick(annotate)
            verify(!annotate.checked)
            verify(!child("waterfallPlot").annotate)
            compare(root.storeWrites, ["waterfallAnnotate"])
            compare(Number(root.configRead("waterfallAnnotate")), 0)

            mouseClick(child("colorSwitch"))
            verify(!child("waterfallPlot").paletteColor)
            slider.value = 0.42
            slider.moved()
            var saver = child("settingsSaveTimer")
            verify(saver.running)
            compare(root.storeWrites, ["waterfallAnnotate"], "nothing before the second is over")
            saver.triggered()
            saver.stop()
            fuzzyCompare(Number(root.configRead("waterfallSensitivity")), 0.42, 1e-9)
            compare(Number(root.configRead("waterfallColor")), 0)
            fuzzyCompare(child("waterfallPlot").sensitivity, 0.42, 1e-6)

            mouseClick(child("panelToggle"))
            verify(view.panelHidden)
            compare(Number(root.configRead("cPanelHidden")), 1)
            mouseClick(child("panelToggle"))
            verify(!view.panelHidden)
            compare(Number(root.configRead("cPanelHidden")), 0)
        }

        function test_signal_meter_data() {
            return [
                { tag: "-100", dBm: -100, value: 0.55 },
                { tag: "-67", dBm: -67, value: 1.0 },
                { tag: "-140", dBm: -140, value: 0.0 },
                { tag: "-121", dBm: -121, value: 0.2 },
            ]
        }
        function test_signal_meter(data) {
            createView()
            child("waterfallPlot").rxdBuVUpdate(data.dBm)
            fuzzyCompare(root.signal_meter_value, data.value, 1e-6)
        }

        function test_cursor_frequency() {
            createView()
            var cursor = child("cursorText")
            verify(!cursor.visible)
            mouseMove(view, 300, 200)
            mouseMove(view, 320, 200)
            tryVerify(function() { return cursor.visible })
            verify(cursor.text.indexOf("Cursor:") === 0, cursor.text)
            verify(cursor.text.indexOf("2000") > 0, cursor.text)
            mouseMove(view, 1, 200)
            verify(cursor.text.indexOf("Cursor: 6") === 0, cursor.text)
        }

        function test_statistics_panel() {
            createView()
            var panel = child("statsPanel")
            verify(!panel.visible)
            verify(bridgeSpy.raise("ms110Stat", ["RX DATA", "2400L", 0.0012, 0.25, 1440, 4320, 5, 96]))
            verify(panel.visible)
            compare(child("statState").text, "State: RX DATA")
            compare(child("statMode").text, "Mode: 2400L")
            compare(child("statBer").text, "BER: 0.0012")
            compare(child("statFer").text, "FER: 0.2500")
            compare(child("statSymbols").text, "Symbols: 1440")
            verify(child("statBits").text.indexOf("4320") > 0)
            compare(child("statBytes").text, "Bytes buffered: 96")
            var hide = child("statsHideTimer")
            verify(hide.running)
            compare(hide.interval, 30000)
            hide.triggered()
            verify(!panel.visible)
        }

        function test_constellation_and_waterfall_items() {
            createView()
            var plot = child("constellationPlot")
            compare(plot.width, 160)
            compare(plot.height, 160)
            verify(plot.isStarted)
            var captions = ["Scatter Plot", "In-Phase", "Quadrature"]
            for (var i = 0; i < captions.length; i++) {
                var found = false
                var texts = findTexts(view)
                for (var j = 0; j < texts.length; j++)
                    found = found || texts[j] === captions[i]
                verify(found, captions[i])
            }
            var waterfall = child("waterfallPlot")
            compare(waterfall.minFrequency, 0)
            compare(waterfall.maxFrequency, 4000)
        }

        function test_guides_fade_while_data_is_shown() {
            createView()
            compare(child("aleGuide").opacity, 1.0)
            dataShowTimer.start()
            tryCompare(child("aleGuide"), "opacity", 0.0)
            tryCompare(child("selcallGuide"), "opacity", 0.0)
            dataShowTimer.stop()
        }

        function findTexts(item) {
            var out = []
            if (item.text !== undefined && typeof item.text === "string")
                out.push(item.text)
            var kids = item.children
            for (var i = 0; i < kids.length; i++)
                out = out.concat(findTexts(kids[i]))
            return out
        }
    }
}
