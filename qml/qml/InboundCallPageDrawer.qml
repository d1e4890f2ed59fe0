import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import "message_request.js" as Requests

// A call to this station, as the link controller handles it: an ALE or
// AQC-ALE call is answered by the link controller itself, so the page
// shows it from that answer on (incoming, being linked), then the link,
// and goes when the link ends. A selective call rings as it is heard. The
// operator takes the call (ANSWER) or declines it, which ends the
// handshake or hangs the link up; a link that ends untaken is a missed
// call in the operator's calls. A call the link controller has linked is
// not answered but taken part in: the page then offers the link's own
// controls (END CALL, push-to-talk), and the first use of them takes the
// call. The window opens only when the operator wants the inbound call
// view; the call rings and is recorded either way.
//
// The link controller answers without telling so in its events: its
// answer is this station's first burst to the caller in the exchange, and
// the call it answers is reported right after it. This station's own call
// goes out before anything is heard from the station called, and the
// acknowledgement of the answer is a second burst to that station.
Item {
    id: page
    objectName: "inboundCallPage"

    property string callerAddress: ""
    property string network: ""
    property string channel: ""
    property int selcall_type: 6
    property int category: 0
    property int groupSize: 0
    property string groupName: ""
    property string calledAddress: ""
    property string operatorName: "--"
    property string operatorTitle: "--"
    property string operatorAvatar: "--"
    // idle, incoming (heard, being answered and linked) or linked.
    property string phase: "idle"
    // The operator took the call.
    property bool answered: false
    // A message came inside the call's link: its notice rings for it, and
    // the page stays with the link it is in.
    property bool messageCame: false
    property bool keyed: false

    // The addresses this station sent a burst to since the last exchange
    // ended.
    property var sentTo: []
    // The link controller's answer to a call ({to, network, channel, type})
    // until the call it answers is heard, else null.
    property var answering: null
    // A caller whose call the operator declined, until that exchange ends.
    property string declinedCaller: ""

    // Host properties of the call buttons.
    readonly property bool isLinked: phase === "linked" && main.isLinked
    readonly property bool callInProgress: false
    readonly property var linkTrafficChanNames: main.linkTrafficChanNames
    readonly property bool linkHeld: main.linkTimeoutHeld
    readonly property bool canTalk: isLinked && voicePermitted
    // Distress (112) rings with the emergency alert.
    readonly property bool emergency: category === 112
    readonly property bool ringing: phase !== "idle" && !answered && !messageCame

    function init() {}
    function cleanup() {
        key(false)
        if (ringing)
            stopAlert()
    }

    function key(on) {
        if (keyed === on)
            return
        // Talking in the link takes the call.
        if (on && ringing)
            answer()
        keyed = on
        backend_stub.operatorPtt(on)
    }

    function startAlert() {
        stop_alerts()
        if (emergency)
            emergencyCallAlertTimer.start()
        else
            selectiveCallAlertTimer.start()
    }
    function stopAlert() {
        selectiveCallAlertTimer.stop()
        emergencyCallAlertTimer.stop()
    }

    // The group a call went to, as the operator reads it, or "" for a call
    // to this station alone. CCIR 493-4 groups count the addresses that
    // share the called digits; ALE names the kind of group call.
    function groupText(size, name, called) {
        var label = ""
        if (size === 8)
            label = "ALLCALL"
        else if (size === 9)
            label = "ANYCALL"
        else if (size === 10)
            label = "NETCALL"
        else if (size >= 1 && size <= 3)
            label = called + " (" + Math.pow(10, size) + " ADDRESSES)"
        else if (size === 4)
            label = "ALL STATIONS"
        else if (size >= 5 && size <= 7)
            label = ["CQ", "QST", "EMCOMM"][size - 5]
        if (label === "")
            return ""
        if (name !== "" && label.indexOf(name) < 0)
            label += " " + name
        return "GROUP CALL " + label
    }

    function show(caller, type, networkName, channelName) {
        callerAddress = caller
        selcall_type = type
        network = networkName
        channel = channelName
        var contact = main_window.contactOf(caller)
        operatorName = contact.name
        operatorTitle = contact.title
        operatorAvatar = contact.avatar
        answered = false
        messageCame = false
        inComingCall = true
        if (displayInboundCallView) {
            showInboundCallView = true
            main_window.showWindow(callWindow)
        }
    }

    // The record of a received call (see the bridge's call records): the
    // caller is at 0 for ALE and AQC-ALE, at 1 for selective calls.
    function at(record, i) {
        return record[i] === undefined || record[i] === null ? "" : String(record[i])
    }
    function callerOf(record) {
        return Number(record[4]) > 4 ? at(record, 0) : at(record, 1)
    }
    function takeDetails(record, size, name) {
        category = Number(record[5]) || 0
        calledAddress = Number(record[4]) > 4 ? at(record, 2) : at(record, 3)
        groupSize = Number(size) || 0
        groupName = name === undefined || name === null ? "" : String(name)
        inCallGroupSize = groupSize
    }

    // A call heard for this station (`inboundCall`).
    function showCall(record, size, name) {
        var type = Number(record[4])
        var caller = callerOf(record)
        if (caller === declinedCaller)
            return
        if (phase !== "idle" && caller === callerAddress) {
            // The call whose answer the page already shows.
            var wasEmergency = emergency
            takeDetails(record, size, name)
            if (ringing && phase === "linked" && emergency !== wasEmergency)
                startAlert()
            return
        }
        takeDetails(record, size, name)
        engineStatus.clear()
        show(caller, isFinite(type) ? type : 6, at(record, 14), at(record, 13))
        phase = main.isLinked && linkCallAddress === caller ? "linked" : "incoming"
        startAlert()
    }

    // The link controller answered `answering`'s call, heard in `record`.
    function showAnswer(record) {
        category = Number(record[5]) || 0
        calledAddress = at(record, 2)
        groupSize = 0
        groupName = ""
        show(answering.to, answering.type, answering.network, answering.channel)
        phase = "incoming"
    }

    function linkUp() {
        phase = "linked"
        // The handshake's word ("Sending ALE Response...") is over.
        engineStatus.clear()
        if (answered)
            inCallWith = callerAddress
        else if (selcall_type > 4)
            startAlert()
    }

    function answer() {
        if (!ringing)
            return
        stopAlert()
        answered = true
        inComingCall = false
        dest_selcall_type = selcall_type
        main_window.events.callRecords.updateStatus(1)
        if (isLinked)
            inCallWith = callerAddress
    }

    // Ends the handshake, or hangs the link up.
    function decline() {
        stopAlert()
        key(false)
        inComingCall = false
        declinedCaller = callerAddress
        if (main.isLinked)
            hangup_call()
        else
            backend_stub.tx_abort()
        phase = "idle"
        answered = false
        messageCame = false
        closeWindow()
    }

    function closeWindow() {
        if (showInboundCallView && callWindow.visible)
            callWindow.close()
    }

    // The exchange is over: a call that linked and was never taken was
    // missed; the page goes back to idle.
    function exchangeEnded() {
        sentTo = []
        answering = null
        declinedCaller = ""
        key(false)
        if (phase === "idle")
            return
        if (inCallWith === callerAddress)
            inCallWith = ""
        if (ringing) {
            stopAlert()
            inComingCall = false
            if (phase === "linked") {
                var records = main_window.events.callRecords
                records.updateStatus(0)
                missedCallsCount = records.getMissedCount()
                missedCallAlertTimer.start()
                missedCallAlertLimitTimer.start()
            }
        }
        phase = "idle"
        answered = false
        messageCame = false
        closeWindow()
    }

    // The call turned out to carry a message: the message notice shows it.
    // Inside a link that stays up the page stays too, with the link's
    // controls; the call is no missed one.
    function withdraw() {
        stopAlert()
        inComingCall = false
        if (isLinked) {
            messageCame = true
            return
        }
        phase = "idle"
        closeWindow()
    }

    function operatorPressed(letter) {
        backend_stub.operator_play(clickSound)
        // Using the link's controls takes a call that still rings.
        if (ringing && "ADC".indexOf(letter) < 0)
            answer()
        switch (letter) {
        case "A": answer(); break
        case "D": decline(); break
        case "C":
            // Ending a call that still rings declines it.
            if (ringing) {
                decline()
                break
            }
            key(false)
            if (main.isLinked)
                hangup_call()
            break
        case "M":
            main_window.launchMessage(operatorName, network, callerAddress, linkChanName,
                                      selcall_type === 5 ? "AQC" : selcall_type === 6 ? "ALE" : "")
            break
        default:
            if (!Requests.linkAction(letter))
                console.log("inbound call page: no action for " + letter)
        }
    }

    Connections {
        target: backend_stub
        function onCallStatus(status) {
            if (status === undefined || status === null)
                return
            var to = page.at(status, 0)
            var from = page.at(status, 1)
            if (to === "" || !main_window.events.isOwnAddress(from))
                return
            var first = page.sentTo.indexOf(to) < 0
            page.sentTo = page.sentTo.concat([to])
            var type = Number(status[4])
            if (first && type > 4 && !main.isLinked && page.phase === "idle" && !main.callInProgress
                    && !main.testInProgress) {
                page.answering = { to: to, type: type, network: page.at(status, 10),
                                   channel: page.at(status, 9) }
                engineStatus.clear()
            } else {
                page.answering = null
            }
        }
        function onMessageReceived(record) {
            if (page.answering === null || main.isLinked || record === undefined || record === null
                    || page.at(record, 0) !== page.answering.to)
                return
            // A call that carries a message is a message, shown by its notice.
            if (page.at(record, 12) === "")
                page.showAnswer(record)
            page.answering = null
        }
        function onInboundCall(record, groupSize, groupName, type) {
            // A received message completes its own handshake; it is no call.
            if (messageReceivedTimer.running)
                return
            page.showCall(record === undefined || record === null ? [] : record, groupSize, groupName)
        }
        function onInboundMsg(record, groupSize, groupName) {
            if (page.ringing && record !== undefined && record !== null
                    && page.callerOf(record) === page.callerAddress)
                page.withdraw()
        }
        function onLinked(status, orderwire, names, freqs) {
            var from = status === undefined || status === null ? "" : page.at(status, 1)
            if (page.phase === "incoming" && (from === page.callerAddress || page.selcall_type < 5))
                page.linkUp()
            else if (page.phase === "linked" && page.answered)
                inCallWith = page.callerAddress
        }
        // The end of a link or of a handshake that did not link also ends
        // the handshake of a message received before: a call after it is a
        // call, though it comes while the message marker still runs.
        function onNotInLink(frequency) {
            messageReceivedTimer.stop()
            page.exchangeEnded()
        }
        function onLinkFailed(failmsg) {
            messageReceivedTimer.stop()
            page.exchangeEnded()
        }
        function onMessageAbort() {
            if (!main.isLinked)
                page.exchangeEnded()
        }
        // Exchanges that end without a link event.
        function onTestSent() { page.sentTo = [] }
        function onAleTestSent(frequency, handshake) { page.sentTo = [] }
        function onSoundingComplete() { page.sentTo = [] }
    }

    onVisibleChanged: if (!visible) key(false)
    onCanTalkChanged: if (!canTalk) key(false)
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
            objectName: "callerText"
            Layout.alignment: Qt.AlignHCenter
            text: page.operatorName !== "--" && page.operatorName !== ""
                  ? page.operatorName + " (" + page.callerAddress + ")" : page.callerAddress
            textFormat: Text.PlainText
            font.pixelSize: 22
            color: foregroundColor
        }
        Label {
            objectName: "inboundTitleText"
            Layout.alignment: Qt.AlignHCenter
            visible: text !== ""
            text: page.operatorTitle !== "--" ? page.operatorTitle : ""
            textFormat: Text.PlainText
            color: foregroundColor2
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: page.network + " / " + page.channel
            textFormat: Text.PlainText
            color: foregroundColor2
        }
        Label {
            objectName: "groupText"
            Layout.alignment: Qt.AlignHCenter
            visible: text !== ""
            text: page.groupText(page.groupSize, page.groupName, page.calledAddress)
            textFormat: Text.PlainText
            color: foregroundColor
        }
        Label {
            objectName: "inboundStatusText"
            Layout.alignment: Qt.AlignHCenter
            font.pixelSize: 16
            color: page.emergency ? "#F44336" : foregroundColor
            text: page.phase === "incoming" ? (page.emergency ? "EMERGENCY CALL" : "INCOMING CALL")
                : page.phase === "linked" ? "LINKED" : ""
        }
        EngineStatusLabel {
            id: engineStatus
            objectName: "inboundEngineStatusText"
            Layout.fillWidth: true
            listening: page.phase !== "idle" || page.answering !== null
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            visible: page.isLinked
            text: calltime
            color: foregroundColor
        }
        SelcallLinkNote {
            Layout.fillWidth: true
            active: page.isLinked && page.selcall_type < 5
            caller: false
        }
        Item { Layout.fillHeight: true }

        PttButton {
            objectName: "inboundPttButton"
            host: page
            Layout.alignment: Qt.AlignHCenter
            visible: page.isLinked
        }
        // A linked call is answered already: ANSWER is for a call not yet up.
        InboundCallButtons {
            host: page
            visible: page.ringing && !page.isLinked
            Layout.alignment: Qt.AlignHCenter
        }
        InCallButtons {
            host: page
            visible: page.isLinked || (page.answered && page.phase !== "idle")
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
