import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// A captioned choice of fixed entries, each stored as the value of the same
// index under `key` when the operator picks it.
RowLayout {
    id: row
    property alias label: caption.text
    property alias model: combo.model
    property alias currentIndex: combo.currentIndex
    property alias currentText: combo.currentText
    property alias combo: combo
    property var values: []
    property string key: ""

    // Selects the entry whose value reads `text`; none when there is none.
    function select(text) { combo.currentIndex = values.map(String).indexOf(String(text)) }

    Label { id: caption; color: foregroundColor; Layout.preferredWidth: 180 }
    ComboBox {
        id: combo
        Layout.fillWidth: true
        onActivated: backend_stub.modSetting(row.key, String(row.values[index]))
    }
}
