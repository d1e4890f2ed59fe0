import QtQuick 2.12
import QtQuick.Controls 2.12

// What a CCIR 493-4 link is worth to this station: the link controller
// counts it up once its own burst (call or revertive) has gone out, and
// hears neither the revertive tone nor the other station's CW hang-up. It
// ends the link when the operator hangs up, or when the call time-out
// (CallTimeout) runs out; every burst sent inside the link restarts that
// time-out. The note says so and counts the time-out down.
Label {
    id: note
    objectName: "selcallLinkNote"

    // A CCIR 493-4 link is up on the host page.
    property bool active: false
    // This station placed the call (else it answered it).
    property bool caller: true
    // Seconds since the link controller last restarted its time-out.
    property int elapsed: 0

    readonly property int timeoutSecs: {
        var secs = parseInt(settings.value("CallTimeout"), 10)
        return settings.loaded("CallTimeout") && isFinite(secs) && secs > 0 ? secs : -1
    }
    readonly property int remaining: timeoutSecs < 0 ? -1 : Math.max(0, timeoutSecs - elapsed)

    function pad2(n) { return (n < 10 ? "0" : "") + n }
    function clockText(secs) { return pad2(Math.floor(secs / 60)) + ":" + pad2(secs % 60) }

    function restart() { elapsed = 0 }

    visible: active
    wrapMode: Text.WordWrap
    horizontalAlignment: Text.AlignHCenter
    color: foregroundColor2
    text: (caller ? "Answer not confirmed: this station hears neither the revertive nor the other station's hang-up."
                  : "This station does not hear the other station's hang-up.")
          + (remaining < 0 ? " Hang up when the call is over, or it ends at the call time-out."
                           : " Hang up when the call is over, or it ends in " + clockText(remaining) + ".")

    onActiveChanged: {
        restart()
        // The operator may have changed the time-out since the last call.
        if (active)
            backend_stub.getSetting("CallTimeout")
    }

    EngineSettings {
        id: settings
        keys: ["CallTimeout"]
    }

    Timer {
        interval: 1000
        repeat: true
        running: note.active
        onTriggered: note.elapsed = note.elapsed + 1
    }

    // The bursts after which the link controller restarts its time-out.
    Connections {
        target: backend_stub
        enabled: note.active
        function onLinked(status, orderwire, names, freqs) { note.restart() }
        function onCallSent() { note.restart() }
        function onMessageSent() { note.restart() }
        function onCwIdSent() { note.restart() }
        function onRevertiveSent() { note.restart() }
    }
}
