import QtQuick 2.12
import QtQuick.Controls 2.12

// The link controller's latest word on the call ("Calling...", "Call timed
// out. Hungup.", "Other transceiver unlinked." and the like), kept from the
// moment the host page clears it for a new call.
Label {
    id: label
    property bool listening: false

    function clear() { text = "" }

    visible: text !== ""
    wrapMode: Text.WordWrap
    horizontalAlignment: Text.AlignHCenter
    color: foregroundColor2
    font.italic: true

    Connections {
        target: backend_stub
        enabled: label.listening
        function onUserStatusMessage(message) {
            label.text = message === undefined || message === null ? "" : String(message)
        }
    }
}
