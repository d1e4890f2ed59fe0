import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The window's status line: what the engine or a store refused, and why,
// shown over the foot of the page the operator is on until the next
// refusal replaces it or the operator closes it. Nothing here retries or
// changes a setting; the page shows the stored value itself.
Rectangle {
    id: line

    function show(message) { text = String(message) }
    function clear() { text = "" }

    property string text: ""

    visible: text !== ""
    height: visible ? Math.max(36, row.implicitHeight + 12) : 0
    color: "#B71C1C"

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 4
        Label {
            objectName: "statusText"
            text: line.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#ffffff"
            Layout.fillWidth: true
        }
        ToolButton {
            objectName: "statusClose"
            text: "\u2715"
            ToolTip.text: "Close"
            ToolTip.visible: hovered
            onClicked: line.clear()
        }
    }
}
