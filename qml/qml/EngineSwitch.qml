import QtQuick 2.12
import QtQuick.Controls 2.12

// An on/off engine setting of a page's EngineSettings: shows the stored
// value ("1" or "true" is on), answers the operator only once it has
// loaded, stores "1" or "0" and reports the change once the store kept it;
// a refusal puts the stored value back.
CheckBox {
    id: box
    property EngineSettings settings
    property string key: ""
    signal changed(bool on)

    function truth(text) {
        var n = parseInt(text, 10)
        return text === "true" || (isFinite(n) && n !== 0)
    }

    enabled: settings !== null && settings.loaded(key)
    onToggled: settings.store(key, checked ? "1" : "0", function(stored) { box.changed(box.truth(stored)) })
    Component.onCompleted: settings.describe(key, text)

    Connections {
        target: box.settings
        function onReceived(name, value) {
            if (name === box.key)
                box.checked = box.truth(value)
        }
    }
}
