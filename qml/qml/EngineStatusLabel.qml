import QtQuick 2.12
import QtQuick.Controls 2.12

// The link controller's latest word on the call ("Calling...", "Call timed
// out. Hungup.", "Other transceiver unlinked." and the like), kept from the
// moment the host page clears it for a new call. A word about a step that
// is over goes with it: the listen before transmitting once this station
// transmits, a "Sending ..." once its burst is off the air. The engine says
// neither; the transmitter's own events do.
Label {
    id: label
    property bool listening: false
    // The host's exchange has ended: nothing of it listens for the channel
    // any more, and a listen the engine reports now is another exchange's.
    property bool exchangeOver: false
    // The transmitter was keyed since the current word came.
    property bool keyedSince: false

    function clear() {
        text = ""
        keyedSince = false
    }
    function isListen(word) { return word === "Listening for channel activity..." }
    function isSending(word) { return word.indexOf("Sending") === 0 }

    onExchangeOverChanged: if (exchangeOver && isListen(text)) clear()

    visible: text !== ""
    wrapMode: Text.WordWrap
    horizontalAlignment: Text.AlignHCenter
    color: foregroundColor2
    font.italic: true

    Connections {
        target: backend_stub
        enabled: label.listening
        function onUserStatusMessage(message) {
            var word = message === undefined || message === null ? "" : String(message)
            if (label.exchangeOver && label.isListen(word))
                return
            label.text = word
            label.keyedSince = false
        }
        function onTxActive() {
            if (label.isListen(label.text))
                label.clear()
            else
                label.keyedSince = true
        }
        function onTxComplete() {
            if (label.keyedSince && label.isSending(label.text))
                label.clear()
        }
    }
}
