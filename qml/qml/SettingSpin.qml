import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// A captioned whole-number setting stored under `key` when the operator
// changes it; a stored value shows clamped to the range and is not
// written back.
RowLayout {
    id: row
    property alias label: caption.text
    property alias from: spin.from
    property alias to: spin.to
    property alias stepSize: spin.stepSize
    property alias value: spin.value
    property alias spinBox: spin
    property string key: ""

    // Shows a stored value; text that is no number leaves the value.
    function show(text) {
        var n = Number(text)
        if (String(text).trim() !== "" && isFinite(n))
            spin.value = Math.round(n)
    }

    Label { id: caption; color: foregroundColor; Layout.preferredWidth: 180 }
    SpinBox {
        id: spin
        editable: true
        textFromValue: function(value) { return String(value) }
        valueFromText: function(text) {
            var n = Number(String(text).trim())
            return isFinite(n) ? Math.round(n) : spin.value
        }
        onValueModified: backend_stub.modSetting(row.key, String(value))
    }
}
