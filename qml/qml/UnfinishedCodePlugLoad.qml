import QtQuick 2.12
import QtQuick.Controls 2.12

// A code-plug load that the program's end cut short, told once the engine
// link first opens: which parts the stores took, which they may not have,
// and the choice to load the same plug again (from the same file or web
// address, merged or overwriting as chosen then). The loader records a load
// under way in the configuration store (CodePlugFileLoader.qml); either
// answer here clears that record.
AppDialog {
    id: unfinished
    objectName: "unfinishedCodePlugLoad"

    title: "Code Plug Load Not Finished"
    standardButtons: Dialog.Ok | Dialog.Cancel
    closePolicy: Popup.NoAutoClose

    readonly property string recordKey: "codePlugLoadUnfinished"
    readonly property var partNames: ({
        "settings": "settings", "channels": "channels", "networks": "networks",
        "nets": "ALE nets", "addresses": "own addresses", "bands": "bands",
        "directory": "directory", "config": "window settings"
    })
    // The load as recorded: { url, web, overwrite, parts, loaded }.
    property var record: null
    property bool checked: false

    signal loadAgain(var record)

    function nameOf(part) { return partNames[part] || String(part) }

    // The record as stored, or null when there is none or it is no record
    // (the store is a file on disk: what it holds is checked, not trusted).
    function storedRecord() {
        var stored = configRead(recordKey)
        if (stored === undefined || stored === null)
            return null
        var parsed = null
        try {
            parsed = JSON.parse(String(stored))
        } catch (error) {
            parsed = null
        }
        if (parsed === null || typeof parsed !== "object" || typeof parsed.url !== "string"
                || !Array.isArray(parsed.parts) || !Array.isArray(parsed.loaded)) {
            forget()
            return null
        }
        return parsed
    }

    function describe(r) {
        var loaded = []
        var missing = []
        for (var i = 0; i < r.parts.length; i++) {
            if (r.loaded.indexOf(r.parts[i]) >= 0)
                loaded.push(nameOf(r.parts[i]))
            else
                missing.push(nameOf(r.parts[i]))
        }
        return "The code plug load (" + (r.overwrite === true ? "Overwrite" : "Merge") + ") of\n"
                + r.url + "\ndid not finish: the program ended first.\n"
                + "Loaded: " + (loaded.length > 0 ? loaded.join(", ") : "nothing") + "\n"
                + "Not loaded, or not confirmed: " + (missing.length > 0 ? missing.join(", ") : "nothing") + "\n"
                + "Load it again?"
    }

    // True when an unfinished load is told.
    function check() {
        checked = true
        record = storedRecord()
        if (record === null)
            return false
        text = describe(record)
        open()
        return true
    }

    function forget() {
        configDb().transaction(function(tx) {
            tx.executeSql("DELETE FROM SorvaneMessengerConfig WHERE config_name = ?", [recordKey])
        })
    }

    function labelButtons() {
        var again = standardButton(Dialog.Ok)
        if (again)
            again.text = "Load Again"
        var dismiss = standardButton(Dialog.Cancel)
        if (dismiss)
            dismiss.text = "Dismiss"
    }
    onAboutToShow: labelButtons()

    onAccepted: {
        var r = record
        forget()
        record = null
        loadAgain(r)
    }
    onRejected: {
        forget()
        record = null
    }

    property Connections engineLink: Connections {
        target: backend_stub
        function onCtrlConnected() {
            if (!unfinished.checked)
                unfinished.check()
        }
    }
}
