import QtQuick 2.12
import QtQuick.Controls 2.12

// A titled spin box of the settings pages. Once its page makes it live,
// `valueSet` runs for every new value, also one a stored setting fills in;
// the initial value set in the page's declaration does not count.
// `valueEdited` runs only for a value the operator typed or stepped to. Values
// show as plain integers, or with one decimal when asked.
Column {
    id: box
    property alias title: caption.text
    property alias from: spin.from
    property alias to: spin.to
    property alias stepSize: spin.stepSize
    property alias value: spin.value
    property alias spinBox: spin
    property bool oneDecimal: false
    property bool live: false
    signal valueSet(int value)
    signal valueEdited(int value)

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
        onValueChanged: if (box.live) box.valueSet(value)
        onValueModified: box.valueEdited(value)
    }
}
