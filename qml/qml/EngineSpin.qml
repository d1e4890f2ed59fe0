import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// A captioned whole-number engine setting of a page's EngineSettings. A
// stored value shows (clamped to the range for the eye) and is not written
// back; the operator's value is stored once the setting has loaded, and
// `changed` reports it once the store kept it (a refusal puts the stored
// value back).
RowLayout {
    id: row
    property EngineSettings settings
    property string key: ""
    property alias label: caption.text
    property alias from: spin.from
    property alias to: spin.to
    property alias stepSize: spin.stepSize
    property alias value: spin.value
    property alias spinBox: spin
    signal changed(int value)

    enabled: settings !== null && settings.loaded(key)

    Connections {
        target: row.settings
        function onReceived(name, value) {
            var n = Number(String(value).trim())
            if (name === row.key && String(value).trim() !== "" && isFinite(n))
                spin.value = Math.round(n)
        }
    }

    Label { id: caption; color: foregroundColor; Layout.preferredWidth: 220; wrapMode: Text.Wrap }
    SpinBox {
        id: spin
        editable: true
        to: 1000000
        textFromValue: function(value) { return String(value) }
        valueFromText: function(text) {
            var n = Number(String(text).trim())
            return isFinite(n) ? Math.round(n) : spin.value
        }
        onValueModified: row.settings.store(row.key, String(value), function(stored) { row.changed(Number(stored)) })
    }
    Component.onCompleted: settings.describe(key, label)
}
