import QtQuick 2.12
import QtTest 1.2

TestCase {
    name: "FakeBridge"

    property int connectedCount: 0
    property var lastLinked: null

    Connections {
        target: backend_stub
        function onCtrlConnected() { connectedCount++ }
        function onLinked(status, orderwire, names, freqs) { lastLinked = [status, orderwire, names, freqs] }
    }

    function init() { bridgeSpy.clear() }

    function test_slots_are_noted_not_run() {
        compare(backend_stub.send_hangup(), 0)
        backend_stub.send_aqc_call("W1AW", "NET", ["AUTO"], false, false, false, false)
        compare(bridgeSpy.names(), ["send_hangup", "send_aqc_call"])
        // The form without the two defaults: QML gave seven arguments.
        compare(bridgeSpy.callsOf("send_aqc_call")[0], ["W1AW", "NET", ["AUTO"], false, false, false, false])
    }

    function test_answers() {
        compare(backend_stub.fullScreen(), false)
        bridgeSpy.answer("fullScreen", true)
        compare(backend_stub.fullScreen(), true)
        compare(backend_stub.getVersion(), "")
        compare(backend_stub.get_operator_devices(), [])
    }

    function test_raise() {
        verify(bridgeSpy.raise("ctrlConnected"))
        compare(connectedCount, 1)
        verify(bridgeSpy.raise("linked", [["a", "b"], 128, ["T1"], [7102000.5]]))
        compare(lastLinked[1], 128)
        compare(lastLinked[3][0], 7102000.5)
        verify(!bridgeSpy.raise("noSuchSignal"))
    }

    function test_quit() {
        Qt.quit()
        compare(bridgeSpy.quitCount(), 1)
    }
}
