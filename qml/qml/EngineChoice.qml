import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// A captioned choice of fixed values for an engine setting of a page's
// EngineSettings; `labels` name the `values` when they differ. A stored
// value that is none of them selects nothing. The operator's choice is
// stored once the setting has loaded, and `changed` reports it once the
// store kept it (a refusal selects the stored value again).
RowLayout {
    id: row
    property EngineSettings settings
    property string key: ""
    property alias label: caption.text
    property var values: []
    property var labels: values
    property alias combo: combo
    readonly property string currentValue: combo.currentIndex >= 0 ? String(values[combo.currentIndex]) : ""
    signal changed(string value)

    enabled: settings !== null && settings.loaded(key)

    Connections {
        target: row.settings
        function onReceived(name, value) {
            if (name === row.key)
                combo.currentIndex = row.values.map(String).indexOf(value)
        }
    }

    Label { id: caption; color: foregroundColor; Layout.preferredWidth: 220; wrapMode: Text.Wrap }
    ComboBox {
        id: combo
        model: row.labels
        Layout.fillWidth: true
        onActivated: row.settings.store(row.key, String(row.values[index]), function(stored) { row.changed(stored) })
    }
    Component.onCompleted: settings.describe(key, label)
}
