import QtQuick 2.12

// The engine settings a page edits. Asks the engine for `keys` when it is
// created and remembers each stored value as its reply arrives; `store`
// writes a value only once its key has loaded and only when it differs
// from what is stored, so a page left before its replies arrive, or left
// untouched, writes nothing.
//
// A value counts as stored only once the settings store has answered the
// change: then it is remembered, `confirmed` reports it and the caller's
// `then` runs (the live request to the engine, the window's own copy). A
// refusal puts the stored value back on the controls (`received`) and
// puts the setting's caption and the store's reason on the window's status
// line (`status`, `refused`). A page left before the store answered tells
// the engine as it goes.
QtObject {
    id: settings

    property var keys: []
    // Stored text by key, for the keys that have answered.
    property var values: ({})
    // What the operator calls a setting, by key; controls describe their
    // own (`describe`). Not bound: the status sentence reads it.
    property var captions: ({})
    // The last refusal, as the operator reads it; "" after a stored change.
    property string status: ""

    signal received(string name, string value)
    signal confirmed(string name, string value)
    signal refused(string name, string message)

    // Changes sent and not yet answered, oldest first: {key, text, then}.
    property var pending: []

    function loaded(key) { return values[key] !== undefined }
    function value(key) { return loaded(key) ? values[key] : "" }
    function waiting(key) {
        for (var i = 0; i < pending.length; i++)
            if (pending[i].key === key)
                return true
        return false
    }
    function describe(key, caption) {
        if (caption !== undefined && String(caption) !== "")
            captions[key] = String(caption)
    }
    function captionOf(key) { return captions[key] !== undefined ? captions[key] : key }

    function remember(key, text) {
        var copy = {}
        for (var k in values)
            copy[k] = values[k]
        copy[key] = text
        values = copy
    }

    // True when the change was sent to the store; `then` (optional) runs
    // with the text once the store has kept it.
    function store(key, text, then) {
        text = String(text)
        if (!loaded(key) || (values[key] === text && !waiting(key)))
            return false
        // Noted before the request: an answer may come back at once.
        pending = pending.concat([{ key: key, text: text, then: then }])
        backend_stub.modSetting(key, text)
        return true
    }

    // The oldest change of `key` to `text` still waiting, taken out; null
    // when there is none (another page's change, or one already answered).
    function takePending(key, text) {
        for (var i = 0; i < pending.length; i++) {
            if (pending[i].key === key && pending[i].text === text) {
                var change = pending[i]
                var rest = pending.slice()
                rest.splice(i, 1)
                pending = rest
                return change
            }
        }
        return null
    }

    function answered(key, text, stored, reason) {
        var change = takePending(key, text)
        if (change === null)
            return
        if (stored) {
            remember(key, text)
            status = ""
            confirmed(key, text)
            if (typeof change.then === "function")
                change.then(text)
            return
        }
        var why = reason === "" ? "the settings store refused it" : reason
        status = captionOf(key) + " was not stored: " + why + ". The stored value is shown."
        // The window has put the refusal on its status line already; the
        // operator knows the setting by its caption.
        if (typeof show_status === "function")
            show_status(status)
        refused(key, status)
        // A later change of the same key still in flight shows until it is
        // answered in turn; the window asks the store for the value again.
        if (!waiting(key))
            received(key, value(key))
    }

    property Connections replies: Connections {
        target: backend_stub
        function onSettingsDbGetSetting(config_name, config_value) {
            var name = String(config_name)
            if (settings.keys.indexOf(name) < 0)
                return
            var text = config_value === undefined || config_value === null ? "" : String(config_value)
            settings.remember(name, text)
            // The operator's change still in flight stays on the control.
            if (!settings.waiting(name))
                settings.received(name, text)
        }
        function onSettingsDbModSetting(config_name, config_value, stored, reason) {
            settings.answered(String(config_name), String(config_value), stored === true,
                              reason === undefined || reason === null ? "" : String(reason))
        }
    }

    Component.onCompleted: {
        for (var k = 0; k < keys.length; k++)
            backend_stub.getSetting(keys[k])
    }
    // The operator left the page before the store answered (a field's
    // editing ends with the click that leaves): the engine and the window
    // are told now, since no one would be later. A refusal still reaches
    // the status line, and the window's copy follows the store again.
    Component.onDestruction: {
        var left = pending
        pending = []
        for (var i = 0; i < left.length; i++)
            if (typeof left[i].then === "function")
                left[i].then(left[i].text)
    }
}
