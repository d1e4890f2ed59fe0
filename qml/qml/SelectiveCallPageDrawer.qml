import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import "." as Local
import "message_request.js" as Requests

// The outgoing call: who is called and on which channel, the call's
// progress as the link controller reports it (with its own status lines),
// the actions inside the link and the operator's push-to-talk. A CCIR
// 493-4 link is shown as unconfirmed: the link controller counts it up
// when the call has gone out and hears no answer or hang-up of the other
// station. A message (a page, or an ALE or AQC-ALE call that does not
// link) is one-way: it is done once it has gone out, is kept in the
// operator's messages like any other, and leaves no link behind. The
// transmitter is keyed only while the PTT button is held inside a link on
// a network that permits voice, and is released whenever the link, the
// call or the page goes away.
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
    // The channel this page's call went out on ("AUTO": the link
    // controller's choice). A redial from the page goes out on it again,
    // also once the messaging page has forgotten the window's chosen
    // channel at the end of the link; a new call forgets it.
    property string callChannel: ""
    // Whether the link controller has put this call on the air. A call
    // placed while the controller still finishes something else (the
    // acknowledgement of a message just sent) waits for it; the end of
    // that earlier exchange is not this call's end.
    property bool handedOut: false
    // Another exchange has begun since this call ended: the call's last
    // word goes, and the words after it are that exchange's.
    property bool overtaken: false

    // Host properties of the call buttons.
    readonly property bool isLinked: phase === "linked"
    readonly property bool callInProgress: phase === "calling"
    readonly property bool testInProgress: main.testInProgress
    readonly property var linkTrafficChanNames: main.linkTrafficChanNames
    readonly property bool canTalk: isLinked && voicePermitted
    readonly property bool selectiveLink: isLinked && selcall_type < 5
    readonly property bool linkHeld: main.linkTimeoutHeld
    // A message goes one way: no link is shown for it.
    readonly property bool oneWay: callKind === "page"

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
        if ((selectedCallChannel === "None" || selectedCallChannel === "") && callChannel !== "")
            selectedCallChannel = callChannel
        if (selectedCallChannel === "None" || selectedCallChannel === "") {
            choosingChannel = true
            main_window.callChannelDrawer.isForMessage = false
            main_window.callChannelDrawer.open()
            return false
        }
        callChannel = selectedCallChannel
        overtaken = false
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
        if (oneWay) {
            convModel.newMessage("Me", address, Requests.sentText(selcall_type, callText), 0,
                                 operatorName, network)
            convModel.deleteEventsOlderThan(messageHistoryCount)
            // An open messaging window lists it at once, its search kept.
            convModelIndex.select()
        }
        return true
    }

    // The message has gone out. A page brings no link of its own, and one
    // sent inside the operator's link leaves that link to the operator.
    function messageDone() {
        convModel.updateStatus(1, "Me")
        sendingCall = false
        main.callInProgress = false
        finish("MESSAGE SENT", false)
    }

    function overtake() {
        if ((phase === "ended" || phase === "failed") && !overtaken) {
            overtaken = true
            engineStatus.clear()
        }
    }

    function showInProgress() {
        sendingCall = true
        if (callKind === "test")
            main.testInProgress = true
        else
            main.callInProgress = true
    }

    function finish(text, failed) {
        key(false)
        if (inCallWith === address)
            inCallWith = ""
        phase = failed ? "failed" : "ended"
        statusText = text
    }
    // Every end but a message's delivery: a message still going out is
    // marked failed in the operator's messages.
    function endCall(text, failed) {
        if (oneWay && phase === "calling")
            convModel.updateStatus(-1, "Me")
        finish(text, failed)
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
        case "X":
            if (!isLinked && phase !== "calling")
                callWindow.close()
            break
        default:
            if (!Requests.linkAction(letter))
                console.log("call page: no action for " + letter)
        }
    }

    function linkedUp() {
        if (phase !== "calling" && phase !== "linked")
            return
        if (oneWay)
            return
        phase = "linked"
        sendingCall = false
        inCallWith = address
        // The handshake's word ("Sending ALE ACK...") is over.
        engineStatus.clear()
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
            // An ALE or AQC-ALE message that does not link ends so once it
            // is out.
            if (page.oneWay && page.phase === "calling") {
                page.messageDone()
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
            if (page.oneWay && page.phase === "calling")
                page.messageDone()
        }
        function onMessageAbort() {
            if (page.phase === "calling")
                page.endCall("CALL ABORTED", false)
        }
        // Refused, the call never went out: a call already on the air is
        // not the one refused.
        function onRequestRefused(reason, toAddress) {
            if (page.phase === "calling" && !page.handedOut && Requests.refusedFor(page.address, toAddress))
                page.endCall("CALL FAILED: " + reason, true)
        }
        function onDtmMessageAbort() {
            if (page.oneWay && page.phase === "calling")
                page.endCall("MESSAGE NOT SENT", true)
        }
    }

    // What begins another exchange: a burst of this station, a call or
    // message heard, a send from another window.
    Connections {
        target: backend_stub
        enabled: page.phase === "ended" || page.phase === "failed"
        function onCallStatus(status) { page.overtake() }
        function onInboundCall(record, groupSize, groupName, type) { page.overtake() }
        function onMessageReceived(record) { page.overtake() }
    }
    Connections {
        target: main
        function onSendingCallChanged() {
            if (sendingCall)
                page.overtake()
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
            objectName: "titleText"
            Layout.alignment: Qt.AlignHCenter
            visible: text !== ""
            text: page.operatorTitle !== "--" ? page.operatorTitle : ""
            textFormat: Text.PlainText
            color: foregroundColor2
        }
        Label {
            objectName: "channelText"
            Layout.alignment: Qt.AlignHCenter
            // Once placed, the call's own channel: the window's choice moves
            // on with later exchanges.
            text: page.network + " / " + (page.isLinked ? linkChanName
                                          : page.phase === "idle" ? selectedCallChannel : page.callChannel)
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
            // Only this call's exchange: a call that has ended keeps its
            // last word, not those of the exchanges after it.
            listening: page.phase === "calling" || page.phase === "linked"
                       || ((page.phase === "ended" || page.phase === "failed") && !page.overtaken)
            exchangeOver: page.phase === "ended" || page.phase === "failed"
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
        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 32
            visible: !page.isLinked
            CallButtons {
                host: page
            }
            // A call that failed or ended: the operator may call again or
            // close the page.
            Column {
                objectName: "closeCall"
                visible: page.phase === "failed" || page.phase === "ended"
                spacing: 2
                Local.Button {
                    operatorParent: page
                    text: "X"
                    showtext: false
                    img: "qrc:/times-circle.svg"
                    imgsize: 24
                }
                Text {
                    text: "CLOSE"
                    font.pixelSize: 10
                    color: foregroundColor
                    anchors.horizontalCenter: parent.horizontalCenter
                }
            }
        }
    }
    // Voice ends with the link or on a channel that forbids it.
    onCanTalkChanged: if (!canTalk) key(false)
}
