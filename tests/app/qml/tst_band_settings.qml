import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The band settings page on the real band model: limits in kHz, the checks
// that keep bands apart, and the channels' enables that follow the bands.
TestCase {
    id: test
    name: "BandSettings"
    when: windowShown

    property var main: null
    property var page: null
    property var bands: null

    function init() {
        bridgeSpy.clear()
        bridgeSpy.answer("fullScreen", false)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        bands = findChild(main, "bandModel")
        var names = bands.getNames()
        for (var i = 0; i < names.length; i++)
            bands.deleteBand(names[i])
        compare(bands.getBands().length, 0)
        var app = findChild(main, "appWindow")
        app.selectSettingsPage()
        var stack = findChild(main, "settingsStack")
        stack.push("qrc:/qml/BandSettingsPage.qml")
        tryVerify(function() { return stack.currentItem.objectName === "bandSettingsPage" })
        page = stack.currentItem
        // Two channels: 7100 kHz (inside the 40 m band below) and 14100 kHz.
        main.channelNames = ["CH40", "CH20"]
        main.channelFrequencies = [7100000, 14100000]
        main.channelModes = ["USB", "LSB"]
        main.channelScans = [1, 0]
        main.channelTxs = [true, false]
        main.channelBandRxEnables = [true, true]
        main.channelBandTxEnables = [true, true]
        main.channelTraffics = [false, true]
        compare(page.saveBand("40m", "7000", "7300", true, true, true), "")
        bridgeSpy.clear()
    }
    function cleanup() {
        if (main)
            main.destroy()
        main = null
    }

    function test_limits_data() {
        return [
            { tag: "stored in Hz", name: "20m", start: "14000", stop: "14350", error: "",
              stored: [14000000, 14350000] },
            { tag: "fractional kHz", name: "60m", start: "5351.5", stop: "5366.5", error: "",
              stored: [5351500, 5366500] },
            { tag: "start above stop", name: "x", start: "7300", stop: "7000",
              error: "Invalid band limits!" },
            { tag: "start equals stop", name: "x", start: "7000", stop: "7000",
              error: "Invalid band limits!" },
            { tag: "overlap", name: "x", start: "7200", stop: "7400",
              error: "Band groups cannot overlap!" },
            { tag: "shared edge", name: "x", start: "7300", stop: "7400",
              error: "Band groups cannot overlap!" },
            { tag: "inside another", name: "x", start: "7100", stop: "7200",
              error: "Band groups cannot overlap!" },
            { tag: "not a number", name: "x", start: "abc", stop: "14350",
              error: "Invalid band limits!" },
            { tag: "empty", name: "x", start: "", stop: "14350", error: "Invalid band limits!" },
            { tag: "negative", name: "x", start: "-5", stop: "14350", error: "Invalid band limits!" },
            { tag: "beyond the table's integer", name: "x", start: "14000", stop: "2147484",
              error: "Invalid band limits!" },
            { tag: "largest integer", name: "top", start: "2147483", stop: "2147483.647",
              error: "", stored: [2147483000, 2147483647] },
            { tag: "infinity", name: "x", start: "14000", stop: "Infinity",
              error: "Invalid band limits!" },
            { tag: "name of an existing band", name: "40m", start: "10100", stop: "10150",
              error: "Band already exists!" }
        ]
    }
    function test_limits(data) {
        compare(page.saveBand(data.name, data.start, data.stop, true, false, true), data.error)
        if (data.error === "") {
            var band = bands.findBand(data.name)
            compare([band[1], band[2]], data.stored)
            compare(band.length, 5)
        } else {
            compare(bands.getBands(), ["40m", 7000000, 7300000, 1, 1])
            compare(bridgeSpy.count("modChannel"), 0)
            compare(bridgeSpy.count("getChannels"), 0)
        }
    }

    function test_dialog_shows_the_reason() {
        var dialog = findChild(page, "bandDialog")
        page.openNew()
        tryVerify(function() { return dialog.opened })
        findChild(dialog.contentItem, "bandName").text = "x"
        findChild(dialog.contentItem, "bandStart").text = "7300"
        findChild(dialog.contentItem, "bandStop").text = "7000"
        dialog.accept()
        var error = findChild(page, "bandErrorDialog")
        tryVerify(function() { return error.opened })
        compare(error.text, "Invalid band limits!")
    }

    function test_band_enables_follow_the_band() {
        page.saveBand("40m", "7000", "7300", true, false, false)
        compare(bridgeSpy.callsOf("modChannel"),
                [["CH40", 7100000, "USB", true, true, true, false, false]])
        compare(bridgeSpy.names().filter(function(n) {
            return n === "modChannel" || n === "getChannels" }), ["modChannel", "getChannels"])
        compare(bands.findBand("40m"), ["40m", 7000000, 7300000, 1, 0])

        // The engine's channel lists now say so; deleting the band frees it.
        main.channelBandTxEnables = [false, true]
        bridgeSpy.clear()
        page.deleteBand("40m")
        compare(bridgeSpy.callsOf("modChannel"),
                [["CH40", 7100000, "USB", true, true, true, true, false]])
        compare(bridgeSpy.count("getChannels"), 1)
        compare(bands.getBands().length, 0)
    }

    function test_editing_keeps_the_name_and_checks_the_others() {
        compare(page.saveBand("20m", "14000", "14350", true, true, true), "")
        compare(page.saveBand("40m", "7000", "7200", false, true, false), "")
        compare(bands.findBand("40m"), ["40m", 7000000, 7200000, 0, 1])
        compare(page.saveBand("40m", "7000", "14000", true, true, false), "Band groups cannot overlap!")
        compare(bands.findBand("40m"), ["40m", 7000000, 7200000, 0, 1])
    }
}
