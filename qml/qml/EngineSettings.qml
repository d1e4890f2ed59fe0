import QtQuick 2.12

// The engine settings a page edits. Asks the engine for `keys` when it is
// created and remembers each stored value as its reply arrives; `store`
// writes a value only once its key has loaded and only when it differs
// from what is stored, so a page left before its replies arrive, or left
// untouched, writes nothing.
QtObject {
    id: settings

    property var keys: []
    // Stored text by key, for the keys that have answered.
    property var values: ({})

    signal received(string name, string value)

    function loaded(key) { return values[key] !== undefined }
    function value(key) { return loaded(key) ? values[key] : "" }

    function remember(key, text) {
        var copy = {}
        for (var k in values)
            copy[k] = values[k]
        copy[key] = text
        values = copy
    }

    // True when the value was sent to the store.
    function store(key, text) {
        text = String(text)
        if (!loaded(key) || values[key] === text)
            return false
        backend_stub.modSetting(key, text)
        remember(key, text)
        return true
    }

    property Connections replies: Connections {
        target: backend_stub
        function onSettingsDbGetSetting(config_name, config_value) {
            var name = String(config_name)
            if (settings.keys.indexOf(name) < 0)
                return
            var text = config_value === undefined || config_value === null ? "" : String(config_value)
            settings.remember(name, text)
            settings.received(name, text)
        }
    }

    Component.onCompleted: {
        for (var k = 0; k < keys.length; k++)
            backend_stub.getSetting(keys[k])
    }
}
