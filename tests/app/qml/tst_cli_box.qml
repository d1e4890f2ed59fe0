import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2

// The command palette's view against the recording bridge: what it asks,
// how the keys move through the list, and that every palette follows the
// bridge's results and closing signal.
Item {
    id: root
    width: 640
    height: 480

    TestCase {
        id: test
        name: "CliBox"
        when: windowShown

        property var box: null
        property var other: null

        function init() {
            var component = Qt.createComponent("qrc:/qml/CliBox.qml")
            compare(component.status, Component.Ready, component.errorString())
            box = component.createObject(root, { "initialText": "What would you like to do?" })
            other = component.createObject(root)
            bridgeSpy.clear()
        }
        function cleanup() {
            box.destroy()
            other.destroy()
        }
        function field() { return findChild(box.contentItem, "cliField") }
        function results(rows) {
            verify(bridgeSpy.raise("cliCmdResults", [rows]))
        }
        function entries() { return findChild(box, "cliEntries") }
        function list() { return findChild(box.contentItem, "cliList") }

        function test_open_with_a_command() {
            box.open("message")
            compare(bridgeSpy.names().filter(function(n) { return n.indexOf("cli") === 0 }),
                    ["cliCmdQuery", "cliCmdExecute"])
            compare(bridgeSpy.callsOf("cliCmdQuery"), [[""]])
            compare(bridgeSpy.callsOf("cliCmdExecute"), [["message"]])
            compare(field().text, "")
            verify(box.visible)
            verify(bridgeSpy.count("initCliCmds") >= 1)
        }

        function test_typing_queries_and_the_placeholder_follows_the_prompt() {
            box.open()
            compare(field().placeholderText, "What would you like to do?")
            field().text = "sc"
            compare(bridgeSpy.callsOf("cliCmdQuery"), [[""], ["sc"]])
            results(["Send message to?", "ALLCALL", "message ALLCALL"])
            compare(field().placeholderText, "Send message to?")
            compare(entries().count, 1)
            compare(entries().get(0).cmd, "ALLCALL")
            // Both palettes follow the bridge.
            compare(findChild(other, "cliEntries").count, 1)
        }

        function test_keys_move_within_the_list_and_enter_executes() {
            box.open()
            results(["What would you like to do?", "start <b>s</b>can", "setScan true",
                     "call", "call", "message", "message"])
            var f = field()
            f.forceActiveFocus()
            compare(list().currentIndex, 0)
            keyClick(Qt.Key_Up)
            compare(list().currentIndex, 0)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_N, Qt.ControlModifier)
            compare(list().currentIndex, 2)
            keyClick(Qt.Key_Down, Qt.ControlModifier)
            compare(list().currentIndex, 2)
            keyClick(Qt.Key_P, Qt.ControlModifier)
            compare(list().currentIndex, 1)
            bridgeSpy.clear()
            keyClick(Qt.Key_Return)
            compare(bridgeSpy.callsOf("cliCmdExecute"), [["call"]])
            compare(bridgeSpy.count("cliCmdQuery"), 0)
            compare(f.text, "")
        }

        function test_escape_and_done_close_every_palette() {
            box.open()
            field().forceActiveFocus()
            bridgeSpy.clear()
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return !box.visible })
            verify(bridgeSpy.count("initCliCmds") >= 1)
            box.open()
            other.open()
            bridgeSpy.clear()
            verify(bridgeSpy.raise("cliCmdDone", []))
            tryVerify(function() { return !box.visible && !other.visible })
            verify(bridgeSpy.count("initCliCmds") >= 1)
        }

        function test_a_click_executes_the_row() {
            box.open()
            results(["Call who?", "Bob", "call Bob"])
            bridgeSpy.clear()
            box.executeRow(0)
            compare(bridgeSpy.callsOf("cliCmdExecute"), [["call Bob"]])
        }
    }
}
