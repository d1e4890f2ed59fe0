import QtQuick 2.12
import QtQuick.Controls 2.12

// A titled spin box of the settings pages. `valueEdited` runs only for a
// value the operator typed or stepped to, never for one a page fills in.
// Values show as plain integers, or with one decimal when asked.
Column {
    id: box
    property alias title: caption.text
    property alias from: spin.from
    property alias to: spin.to
    property alias stepSize: spin.stepSize
    property alias value: spin.value
    property alias spinBox: spin
    property bool oneDecimal: false
    signal valueEdited(int value)

    // Shows a stored value as it is: a range too narrow for it widens to
    // hold it, so that the box neither misstates what is in force nor
    // gives the page a clamped value to store.
    function showStored(n) {
        if (n < spin.from)
            spin.from = n
        if (n > spin.to)
            spin.to = n
        spin.value = n
    }

    spacing: 2
    Label { id: caption; color: foregroundColor }
    SpinBox {
        id: spin
        editable: true
        textFromValue: function(value) { return box.oneDecimal ? value.toFixed(1) : String(value) }
        valueFromText: function(text) {
            var n = Number(String(text).trim())
            return isFinite(n) ? Math.round(n) : spin.value
        }
        onValueModified: box.valueEdited(value)
    }
}
