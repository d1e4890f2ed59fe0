import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import "message_request.js" as Requests

// The outgoing call: who is called and on which channel, the call's
// progress as the link controller reports it (with its own status lines),
// the actions inside the link and the operator's push-to-talk. A CCIR
// 493-4 link is shown as unconfirmed: the link controller counts it up
// when the call has gone out and hears no answer or hang-up of the other
// station. The transmitter is keyed only while the
// PTT button is held inside a link on a channel that permits voice, and is
// released whenever the link, the call or the page goes away.
Item {
    id: page
    objectName: "selectiveCallPage"

    property int selcall_type: 6
    property string parentName: ""
    property string operatorAvatar: "--"
    property string operatorName: "--"
    property string operatorTitle: "--"
    property string network: "None"
    property string address: selectedCallAddress

    // idle, calling, linked, ended or failed.
    property string phase: "idle"
    property string statusText: ""
    property string callKind: "call"
    property string callText: ""
    property bool keyed: false
    // Set while the shared channel drawer chooses this call's channel.
    property bool choosingChannel: false
    // Whether the link controller has put this call on the air. A call
    // placed while the controller still finishes something else (the
    // acknowledgement of a message just sent) waits for it; the end of
    // that earlier exchange is not this call's end.
    property bool handedOut: false

    // Host properties of the call buttons.
    readonly property bool isLinked: phase === "linked"
    readonly property bool callInProgress: phase === "calling"
    readonly property bool testInProgress: main.testInProgress
    readonly property var linkTrafficChanNames: main.linkTrafficChanNames
    readonly property bool canTalk: isLinked && currentFreqVoicePermitted
    readonly property bool selectiveLink: isLinked && selcall_type < 5

    readonly property var kindTexts: ({ "call": "CALLING", "test": "TESTING CHANNEL", "page": "SENDING PAGE",
                                        "position": "REQUESTING POSITION", "emergency": "SENDING EMERGENCY CALL" })

    function init() {
        if (phase !== "calling" && phase !== "linked") {
            phase = "idle"
            statusText = ""
        }
    }
    // The window closes: the transmitter is never left keyed; a link stays
    // up (the status bar still offers its hang-up).
    function cleanup() {
        key(false)
        choosingChannel = false
    }

    function key(on) {
        if (keyed === on)
            return
        keyed = on
        backend_stub.operatorPtt(on)
    }

    // Places the call on the chosen channel, first asking for one when
    // none is chosen. Returns whether the request went out.
    function placeCall(kind, text) {
        if (phase !== "linked")
            engineStatus.clear()
        callKind = kind === undefined ? "call" : kind
        callText = text === undefined ? "" : text
        if (selectedCallChannel === "None" || selectedCallChannel === "") {
            choosingChannel = true
            main_window.callChannelDrawer.isForMessage = false
            main_window.callChannelDrawer.open()
            return false
        }
        var problem = Requests.requestCall(callKind, selcall_type, address, network,
                                           [selectedCallChannel], callText)
        if (problem !== "") {
            phase = "failed"
            statusText = problem
            return false
        }
        dest_selcall_type = selcall_type
        handedOut = false
        showInProgress()
        phase = "calling"
        statusText = (kindTexts[callKind] || "CALLING") + " " + address + "..."
        return true
    }

    function showInProgress() {
        sendingCall = true
        if (callKind === "test")
            main.testInProgress = true
        else
            main.callInProgress = true
    }

    function endCall(text, failed) {
        key(false)
        if (inCallWith === address)
            inCallWith = ""
        phase = failed ? "failed" : "ended"
        statusText = text
    }

    function abortCall() {
        backend_stub.tx_abort()
        sendingCall = false
        main.callInProgress = false
        main.testInProgress = false
        endCall("CALL ABORTED", false)
    }

    function operatorPressed(letter) {
        backend_stub.operator_play(clickSound)
        switch (letter) {
        case "C":
            if (isLinked) {
                key(false)
                statusText = "HANGING UP..."
                hangup_call()
            } else if (phase === "calling") {
                abortCall()
            } else {
                placeCall("call", "")
            }
            break
        case "R":
            if (isLinked)
                placeCall("call", "")
            break
        case "M":
            main_window.launchMessage(operatorName, network, address, linkChanName,
                                      selcall_type === 5 ? "AQC" : selcall_type === 6 ? "ALE" : "")
            break
        default:
            if (!Requests.linkAction(letter))
                console.log("call page: no action for " + letter)
        }
    }

    function linkedUp() {
        if (phase !== "calling" && phase !== "linked")
            return
        phase = "linked"
        sendingCall = false
        inCallWith = address
        statusText = selcall_type < 5 ? "LINKED (UNCONFIRMED)" : "LINKED"
    }

    Connections {
        target: main_window.callChannelDrawer
        function onChannelChosen(name) {
            if (!page.choosingChannel)
                return
            page.choosingChannel = false
            page.placeCall(page.callKind, page.callText)
        }
        function onClosed() { page.choosingChannel = false }
    }

    Connections {
        target: backend_stub
        enabled: page.phase === "calling" || page.phase === "linked"
        function onCallSent() {
            if (page.phase === "calling")
                page.statusText = "CALL SENT, WAITING FOR " + page.address + "..."
        }
        function onAleHandshakeComplete() {
            if (page.phase === "calling")
                page.statusText = "HANDSHAKE COMPLETE"
        }
        function onLinked(status, orderwire, names, freqs) { page.linkedUp() }
        function onAqcLinked(frequency) { page.linkedUp() }
        function onLinkFailed(failmsg) {
            var text = failmsg === undefined || failmsg === null ? "" : String(failmsg)
            page.endCall(text === "" ? "CALL FAILED" : "CALL FAILED: " + text, true)
        }
        // The call handed to the modem: from here on the end of an exchange
        // is this call's. The window took the earlier exchange's end for
        // the end of all calling; this call still goes on.
        function onCallStatus(status) {
            var to = status === undefined || status === null ? "" : String(status[0]).trim()
            if (page.phase !== "calling" || page.handedOut || to.toUpperCase() !== page.address.toUpperCase())
                return
            page.handedOut = true
            page.showInProgress()
        }
        function onNotInLink(frequency) {
            if (page.phase === "calling" && !page.handedOut) {
                console.log("call page: an earlier exchange ended; " + page.address + " not called yet")
                return
            }
            page.endCall("CALL ENDED", false)
        }
        function onTestSent() {
            if (page.callKind === "test")
                page.endCall("CHANNEL TEST SENT", false)
        }
        function onAleTestSent(frequency, handshake) {
            if (page.callKind === "test")
                page.endCall(handshake ? "CHANNEL TEST COMPLETE" : "CHANNEL TEST: NO ANSWER", false)
        }
        function onMessageSent() {
            if (page.callKind === "page" && page.phase === "calling")
                page.endCall("MESSAGE SENT", false)
        }
        function onMessageAbort() {
            if (page.phase === "calling")
                page.endCall("CALL ABORTED", false)
        }
    }

    onVisibleChanged: if (!visible) key(false)
    Component.onDestruction: key(false)

    Rectangle {
        anchors.fill: parent
        color: backgroundColor
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        Image {
            Layout.alignment: Qt.AlignHCenter
            width: 72
            height: 72
            sourceSize.width: 72
            sourceSize.height: 72
            source: page.operatorAvatar !== "--" && page.operatorAvatar !== "" ? page.operatorAvatar
                                                                            : "qrc:/contacts_grey.svg"
        }
        Label {
            objectName: "calleeText"
            Layout.alignment: Qt.AlignHCenter
            text: page.operatorName !== "--" && page.operatorName !== "" ? page.operatorName + " (" + page.address + ")"
                                                                         : page.address
            font.pixelSize: 22
            color: foregroundColor
        }
        Label {
            objectName: "channelText"
            Layout.alignment: Qt.AlignHCenter
            text: page.network + " / " + (page.isLinked ? linkChanName : selectedCallChannel)
            color: foregroundColor2
        }
        Label {
            objectName: "statusText"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: page.statusText
            font.pixelSize: 16
            color: page.phase === "failed" ? "#F44336" : foregroundColor
        }
        EngineStatusLabel {
            id: engineStatus
            objectName: "engineStatusText"
            Layout.fillWidth: true
            listening: page.phase !== "idle"
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            visible: page.isLinked
            text: calltime
            color: foregroundColor
        }
        SelcallLinkNote {
            Layout.fillWidth: true
            active: page.selectiveLink
            caller: true
        }
        Item { Layout.fillHeight: true }

        PttButton {
            objectName: "pttButton"
            host: page
            Layout.alignment: Qt.AlignHCenter
            visible: page.isLinked
        }
        InCallButtons {
            host: page
            visible: page.isLinked
            Layout.alignment: Qt.AlignHCenter
        }
        CallButtons {
            host: page
            visible: !page.isLinked
            Layout.alignment: Qt.AlignHCenter
        }
    }
    // Voice ends with the link or on a channel that forbids it.
    onCanTalkChanged: if (!canTalk) key(false)
}
