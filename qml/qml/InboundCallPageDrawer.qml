import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import "message_request.js" as Requests

// A call addressed to this station: who calls, on which network and
// channel, with the alert of the call's category until the operator
// answers or ignores it. A call the link's end finds unanswered is marked
// missed in the operator's calls. Once answered, the page is the link's
// own view, with the same actions and push-to-talk as an outgoing call.
Item {
    id: page
    objectName: "inboundCallPage"

    property string callerAddress: ""
    property string network: ""
    property string channel: ""
    property int selcall_type: 6
    property int category: 0
    property string operatorName: "--"
    property string operatorAvatar: "--"
    // ringing, answered, missed, declined or idle.
    property string phase: "idle"
    property bool keyed: false

    // Host properties of the call buttons.
    readonly property bool isLinked: phase === "answered" && main.isLinked
    readonly property bool callInProgress: false
    readonly property var linkTrafficChanNames: main.linkTrafficChanNames
    readonly property bool canTalk: isLinked && currentFreqVoicePermitted
    // Distress (112) rings with the emergency alert.
    readonly property bool emergency: category === 112

    function init() {}
    function cleanup() {
        key(false)
        if (phase === "ringing")
            stopAlert()
    }

    function key(on) {
        if (keyed === on)
            return
        keyed = on
        backend_stub.operatorPtt(on)
    }

    function stopAlert() {
        selectiveCallAlertTimer.stop()
        emergencyCallAlertTimer.stop()
    }

    // The record of a received call (see the bridge's call records): the
    // caller is at 0 for ALE and AQC-ALE, at 1 for selective calls.
    function showCall(record) {
        function at(i) { return record[i] === undefined || record[i] === null ? "" : String(record[i]) }
        var type = Number(record[4])
        selcall_type = isFinite(type) ? type : 6
        callerAddress = selcall_type > 4 ? at(0) : at(1)
        category = Number(record[5]) || 0
        channel = at(13)
        network = at(14)
        var contact = main_window.contactOf(callerAddress)
        operatorName = contact.name
        operatorAvatar = contact.avatar
        phase = "ringing"
        engineStatus.clear()
        inComingCall = true
        stop_alerts()
        if (emergency)
            emergencyCallAlertTimer.start()
        else
            selectiveCallAlertTimer.start()
        showInboundCallView = true
        main_window.showWindow(callWindow)
    }

    function answer() {
        if (phase !== "ringing")
            return
        stopAlert()
        phase = "answered"
        inComingCall = false
        dest_selcall_type = selcall_type
        main_window.events.callRecords.updateStatus(1)
        if (main.isLinked)
            inCallWith = callerAddress
    }

    function decline() {
        stopAlert()
        key(false)
        inComingCall = false
        var wasLinked = main.isLinked
        phase = "declined"
        if (wasLinked)
            hangup_call()
        callWindow.close()
    }

    // The link ended: a call still ringing was missed.
    function linkEnded() {
        key(false)
        if (inCallWith === callerAddress)
            inCallWith = ""
        if (phase === "ringing") {
            stopAlert()
            phase = "missed"
            inComingCall = false
            var records = main_window.events.callRecords
            records.updateStatus(0)
            missedCallsCount = records.getMissedCount()
            missedCallAlertTimer.start()
            missedCallAlertLimitTimer.start()
        } else if (phase === "answered") {
            phase = "idle"
        }
    }

    function operatorPressed(letter) {
        backend_stub.operator_play(clickSound)
        switch (letter) {
        case "A": answer(); break
        case "D": decline(); break
        case "C":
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
        function onInboundCall(record, groupSize, groupName, type) {
            // A received message completes its own handshake; it is no call.
            if (messageReceivedTimer.running)
                return
            page.showCall(record === undefined || record === null ? [] : record)
        }
        function onLinked(status, orderwire, names, freqs) {
            if (page.phase === "answered")
                inCallWith = page.callerAddress
        }
        // The end of a link or of a handshake that did not link also ends
        // the handshake of a message received before: a call after it is a
        // call, though it comes while the message marker still runs.
        function onNotInLink(frequency) {
            messageReceivedTimer.stop()
            page.linkEnded()
        }
        function onLinkFailed(failmsg) {
            messageReceivedTimer.stop()
            page.linkEnded()
        }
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
            font.pixelSize: 22
            color: foregroundColor
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: page.network + " / " + page.channel
            color: foregroundColor2
        }
        Label {
            objectName: "inboundStatusText"
            Layout.alignment: Qt.AlignHCenter
            font.pixelSize: 16
            color: page.emergency || page.phase === "missed" ? "#F44336" : foregroundColor
            text: page.phase === "ringing" ? (page.emergency ? "EMERGENCY CALL" : "INCOMING CALL")
                : page.phase === "missed" ? "MISSED CALL"
                : page.isLinked ? "LINKED" : page.phase === "answered" ? "ANSWERED" : ""
        }
        EngineStatusLabel {
            id: engineStatus
            objectName: "inboundEngineStatusText"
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
        InboundCallButtons {
            host: page
            visible: page.phase === "ringing"
            Layout.alignment: Qt.AlignHCenter
        }
        InCallButtons {
            host: page
            visible: page.phase === "answered"
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
