import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// A captioned text engine setting of a page's EngineSettings. `check`
// turns what the operator typed into the value to store, or returns
// { error: text } to refuse it: the refusal shows under the field and
// nothing is stored. A stored value shows as it is; `changed` reports the
// operator's value once the store kept it, and a refusal of the store
// puts the stored value back in the field.
ColumnLayout {
    id: box
    property EngineSettings settings
    property string key: ""
    property alias label: caption.text
    property alias text: field.text
    property alias field: field
    property alias error: errorLabel.text
    property var check: function(text) { return text }
    signal changed(string value)

    enabled: settings !== null && settings.loaded(key)

    function apply(text) {
        var result = check(text)
        if (typeof result === "object") {
            errorLabel.text = result.error
            return
        }
        errorLabel.text = ""
        field.text = result
        settings.store(key, result, function(stored) { box.changed(stored) })
    }
    Component.onCompleted: settings.describe(key, label)

    Connections {
        target: box.settings
        function onReceived(name, value) {
            if (name === box.key) {
                field.text = value
                errorLabel.text = ""
            }
        }
        // A value the page stored for the operator shows too.
        function onConfirmed(name, value) {
            if (name === box.key)
                field.text = value
        }
    }

    RowLayout {
        Label { id: caption; color: foregroundColor; Layout.preferredWidth: 220; wrapMode: Text.Wrap }
        TextField {
            id: field
            Layout.fillWidth: true
            onEditingFinished: box.apply(text)
        }
    }
    Label {
        id: errorLabel
        objectName: "error"
        color: "#F44336"
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        visible: text !== ""
        Layout.fillWidth: true
    }
}
