import QtQuick 2.12
import QtQuick.Controls 2.12
import QtTest 1.2
import "qrc:/qml"

// The Remote Sites page against the recording bridge.
Item {
    id: root
    width: 480
    height: 480

    Component { id: pageComponent; RemoteSitesPage { width: 480; height: 480 } }

    TestCase {
        id: test
        name: "RemoteSitesPage"
        when: windowShown

        property var page: null

        function init() { bridgeSpy.clear() }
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
        // The delegate of row `index`, once the list has laid it out.
        function rowItem(index) {
            var list = child("siteList")
            tryVerify(function() { return list.itemAtIndex(index) !== null })
            return list.itemAtIndex(index)
        }
        function answer(value) {
            verify(bridgeSpy.raise("settingsDbGetSetting", ["hfSystemServers", value]))
        }
        function addresses() {
            var out = []
            for (var i = 0; i < page.siteModel.count; i++)
                out.push(page.siteModel.get(i).address)
            return out
        }
        function stored() {
            var out = []
            var calls = bridgeSpy.callsOf("modSetting")
            for (var i = 0; i < calls.length; i++) {
                compare(calls[i][0], "hfSystemServers")
                out.push(String(calls[i][1]))
            }
            return out
        }
        function addSite(text) {
            mouseClick(child("addButton"))
            tryVerify(function() { return child("newDialog").opened })
            child("newField").text = text
            child("newSaveButton").clicked()
        }
        // Clicks row `index` and lets its 200 ms timer open the edit dialog.
        function openRow(index) {
            // A closing dialog's dimmer would take the click.
            tryVerify(function() { return !child("editDialog").visible })
            var row = rowItem(index)
            mouseClick(row)
            tryVerify(function() { return child("editDialog").opened })
        }

        function test_loading() {
            createPage()
            compare(bridgeSpy.callsOf("getSetting"), [["hfSystemServers"]])
            compare(page.name, "sites")
            compare(page.model_idx, 0)
            answer(";")
            compare(addresses(), [])
            answer("wss://a:1;b:2;")
            compare(addresses(), ["a:1", "b:2"])
            verify(bridgeSpy.raise("settingsDbGetSetting", ["myCall", "wss://x:3"]))
            compare(addresses(), ["a:1", "b:2"])
        }

        function test_adding_and_rebuilding() {
            createPage()
            answer(";")
            addSite("A")
            tryVerify(function() { return !child("newDialog").opened })
            addSite("B")
            compare(stored(), ["wss://A", "wss://A;wss://B"])
            compare(child("newField").text, "B", "the field keeps its text")

            // An empty field saves nothing and the dialog stays.
            bridgeSpy.clear()
            tryVerify(function() { return !child("newDialog").visible })
            mouseClick(child("addButton"))
            tryVerify(function() { return child("newDialog").opened })
            child("newField").text = ""
            child("newSaveButton").clicked()
            verify(child("newDialog").opened)
            compare(stored(), [])
            child("newCancelButton").clicked()
            tryVerify(function() { return !child("newDialog").opened })
            compare(stored(), [])
        }

        function test_editing_deleting_and_cancel() {
            createPage()
            answer("b:2")
            openRow(0)
            compare(child("editField").text, "b:2")
            compare(page.model_idx, 0)
            child("editSaveButton").clicked()
            compare(stored(), ["wss://b:2"], "a loaded entry gains its scheme")

            openRow(0)
            child("editCancelButton").clicked()
            tryVerify(function() { return !child("editDialog").opened })
            compare(stored(), ["wss://b:2"], "cancel stores nothing")

            openRow(0)
            child("editField").text = ""
            child("editSaveButton").clicked()
            compare(stored()[1], "wss://")
            answer("wss://")
            compare(addresses(), [""])
            waitForRendering(child("siteList"))

            openRow(0)
            child("editDeleteButton").clicked()
            compare(stored()[2], ";")
            compare(addresses(), [])
        }

        // The list is stored whole: nothing is changed before the stored
        // list is known, whether its answer is still to come or the store
        // could not read it.
        function test_nothing_is_stored_before_the_list_loads_data() {
            return [
                { tag: "answer still to come", failure: "" },
                { tag: "read refused", failure: "Get setting failed: disk I/O error" },
            ]
        }
        function test_nothing_is_stored_before_the_list_loads(data) {
            createPage()
            if (data.failure !== "")
                verify(bridgeSpy.raise("settingsDbError", [data.failure]))
            verify(!child("addButton").enabled)
            var note = child("loadingNote")
            verify(note.visible)
            if (data.failure !== "")
                verify(note.text.indexOf(data.failure) >= 0, note.text)
            // Even a dialog left open saves nothing.
            child("newDialog").open()
            child("newField").text = "C:3"
            child("newSaveButton").clicked()
            compare(stored(), [])
            compare(addresses(), [])
            child("newDialog").close()
            page.destroy()
            page = null
            compare(stored(), [])
            // Once the list has loaded, a new site joins the stored ones.
            createPage()
            answer("wss://a:1;wss://b:2")
            verify(child("addButton").enabled)
            verify(!child("loadingNote").visible)
            addSite("c:3")
            compare(stored(), ["wss://a:1;wss://b:2;wss://c:3"])
        }

        // A list the store refused goes back to the stored one; a list left
        // as loaded is not written again.
        function test_refused_change_and_untouched_list() {
            createPage()
            answer("wss://a:1")
            addSite("b:2")
            compare(addresses(), ["a:1", "b:2"])
            verify(bridgeSpy.raise("settingsDbModSetting",
                                   ["hfSystemServers", "wss://a:1;wss://b:2", false, "database is locked"]))
            compare(addresses(), ["a:1"])
            bridgeSpy.clear()
            openRow(0)
            child("editSaveButton").clicked()
            compare(stored(), [], "the same address again stores nothing")
            page.destroy()
            page = null
            compare(stored(), [])
        }

        function test_texts_and_sizes() {
            createPage()
            answer("wss://a:1")
            compare(child("titleLabel").text, "Remote Sites")
            compare(child("backButton").text, "Settings")
            compare(child("backButton").ToolTip.text, "Go back")
            compare(child("addButton").ToolTip.text, "Add new remote HF site")
            compare(child("addButton").ToolTip.delay, 1000)
            compare(child("addButton").ToolTip.timeout, 5000)
            compare(child("backButton").ToolTip.delay, 1000)
            compare(child("addressHeader").text, "Address")
            compare(rowItem(0).height, 40)
            compare(child("editDialog").title, "Edit Site Address")
            compare(child("newDialog").title, "New Site Address")
            for (var name of ["editField", "newField"]) {
                compare(child(name).maximumLength, 253)
                compare(child(name).placeholderText, "HOSTNAME/IP:PORT")
            }
            compare(child("editSaveButton").text, "Save")
            compare(child("editDeleteButton").text, "Delete")
            compare(child("editCancelButton").text, "Cancel")
            compare(child("newSaveButton").text, "Save")
            compare(child("newCancelButton").text, "Cancel")
        }

        function test_pressing_a_row() {
            createPage()
            answer("wss://a:1;wss://b:2")
            var row = rowItem(1)
            mousePress(row)
            compare(bridgeSpy.callsOf("operator_play"), [[":/touch_tone_500hz.wav"]])
            compare(String(row.color), "#d3d3d3")
            var pressTimer = findChild(row, "pressTimer")
            verify(pressTimer.running)
            compare(pressTimer.interval, 1000)
            pressTimer.stop()
            pressTimer.triggered()
            compare(String(row.color), "#00000000")
            mouseRelease(row)
            compare(findChild(row, "clickTimer").interval, 200)
            tryVerify(function() { return child("editDialog").opened })
            compare(page.model_idx, 1)
            compare(child("editField").text, "b:2")
            compare(String(row.color), "#00000000")
        }
    }
}
