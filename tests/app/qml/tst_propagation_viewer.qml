import QtQuick 2.12
import QtTest 1.2

// The propagation viewer opened by the palette's "check propagation": what
// it asks the LQA store, and that it lists what the answers hold, best
// first, with the hours of the measurements.
TestCase {
    id: test
    name: "PropagationViewer"
    when: windowShown

    property var main: null

    function init() {
        bridgeSpy.clear()
        bridgeSpy.answer("fullScreen", false)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        main = component.createObject(test)
        main.networkNames = ["ALE1", "EMPTY"]
        main.networkTypes = [6, 6]
        main.networkChannels = ["CH1,CH2,CH3", ""]
        main.channelNames = ["CH1", "CH2", "CH3"]
        main.channelFrequencies = [7102000, 10145500, 14109000]
        main.channelModes = ["USB", "USB", "USB"]
        main.lqa_decay = 5
        main.lqa_window = 1
        tryVerify(function() { return bridgeSpy.count("openCtrlConnection") > 0 })
        bridgeSpy.clear()
    }
    function cleanup() {
        if (main)
            main.destroy()
        main = null
    }
    function launch(network) {
        verify(bridgeSpy.raise("guiLaunchCheckProp", ["Ann", "", network, "K1ABC"]))
        var viewer = findChild(main, "propagationViewer")
        verify(viewer !== null)
        tryVerify(function() { return viewer.visible })
        return viewer
    }
    function shownRows(viewer) {
        var list = findChild(viewer.contentItem, "rankList")
        list.forceLayout()
        var out = []
        for (var i = 0; i < list.count; i++) {
            var item = list.itemAtIndex(i)
            out.push([findChild(item, "rankText").text, findChild(item, "qualityText").text])
        }
        return out
    }

    function test_lists_the_store_answer_best_first() {
        var viewer = launch("ALE1")
        compare(findChild(viewer.contentItem, "stationTitle").text, "Ann / K1ABC on ALE1")
        var freqs = [7102000, 10145500, 14109000]
        compare(bridgeSpy.callsOf("getSortedLqa"), [[freqs, "K1ABC", 5, 1, true, 0]])
        compare(bridgeSpy.callsOf("getHistoricalLqa"), [[freqs, "K1ABC", 5]])
        // Answers for another station, or for one channel, are not this window's.
        verify(bridgeSpy.raise("lqaDbGetSortedLqa", ["W1AW", freqs, [30, 30, 30], [25, 25, 25], ["", "", ""]]))
        verify(bridgeSpy.raise("lqaDbGetSortedLqa", ["K1ABC", [7102000], [30], [25], [""]]))
        compare(viewer.rows.count, 0)
        verify(bridgeSpy.raise("lqaDbGetSortedLqa", ["K1ABC", [14109000, 7102000, 10145500], [30, 12, 31],
                                                     [25, 10, 31], ["local", "SITE2", ""]]))
        compare(shownRows(viewer), [
            ["CH3  14109.00 kHz", "LQA 100%  SINAD 25 dB"],
            ["CH1  7102.00 kHz", "LQA 40%  SINAD 10 dB  via SITE2"],
            ["CH2  10145.50 kHz", "NO LQA  SINAD NA"]
        ])
        // The hours of the day: CH3 heard best at 14Z, CH2 never.
        var lqas = []
        for (var f = 0; f < 3; f++)
            for (var h = 0; h < 24; h++)
                lqas.push(f === 2 && h === 14 ? 28 : (f === 2 && h === 3 ? 9 : 31))
        verify(bridgeSpy.raise("lqaDbGetHistoricalLqa", ["K1ABC", lqas, []]))
        compare(viewer.bestHour(14109000), "1400Z")
        compare(viewer.bestHour(10145500), "")
        var first = findChild(viewer.contentItem, "rankList").itemAtIndex(0)
        compare(findChild(first, "bestHour").text, "Best heard at 1400Z")
        verify(findChild(first, "bestHour").visible)
        // A short historical answer is ignored.
        verify(bridgeSpy.raise("lqaDbGetHistoricalLqa", ["K1ABC", [1, 2, 3], []]))
        compare(viewer.bestHour(14109000), "1400Z")
        viewer.close()
    }

    function test_a_network_without_channels_asks_nothing() {
        var viewer = launch("EMPTY")
        compare(bridgeSpy.count("getSortedLqa"), 0)
        compare(bridgeSpy.count("getHistoricalLqa"), 0)
        verify(findChild(viewer.contentItem, "emptyNote").text.indexOf("no channels") > 0)
        viewer.close()
    }
}
