import QtQuick 2.12
import QtTest 1.2
import "qrc:/qml"

// The round call buttons: which are shown for the host's link state and
// network type, and that every click reports its letter to the host.
Item {
    id: host
    width: 640
    height: 300

    // The main window's shared look.
    property bool app_dark_mode: false
    property color foregroundColor: "#646464"
    property bool callInProgress: false
    property bool testInProgress: false
    property bool isLinked: false
    property int selcall_type: 4
    property var linkTrafficChanNames: []
    property bool linkHeld: false
    property var pressed: []
    function operatorPressed(text) { pressed.push(text) }

    CallButtons { id: callButtons; host: host }
    InCallButtons { id: inCall; host: host; y: 80 }
    InboundCallButtons { id: inbound; host: host; y: 180 }

    TestCase {
        name: "CallButtons"
        when: windowShown

        function init() {
            host.pressed = []
            host.callInProgress = false
            host.testInProgress = false
            host.isLinked = false
            host.selcall_type = 4
            host.linkTrafficChanNames = []
        }
        function shown() {
            var out = []
            for (var letter of ["I", "R", "T", "M", "P", "C", "Q"])
                if (findChild(inCall, "inCall_" + letter).visible)
                    out.push(letter)
            return out
        }

        function test_in_call_row_data() {
            return [
                { tag: "not linked", linked: false, type: 6, traffic: [], shown: ["C"] },
                { tag: "selective call dialect", linked: true, type: 2, traffic: [], shown: ["I", "R", "C"] },
                { tag: "open CCIR", linked: true, type: 4, traffic: ["T1"], shown: ["I", "R", "T", "M", "C"] },
                { tag: "AQC-ALE", linked: true, type: 5, traffic: [], shown: ["M", "P", "C", "Q"] },
                { tag: "ALE with traffic", linked: true, type: 6, traffic: ["T1"],
                  shown: ["T", "M", "P", "C", "Q"] }
            ]
        }
        function test_in_call_row(data) {
            host.isLinked = data.linked
            host.selcall_type = data.type
            host.linkTrafficChanNames = data.traffic
            compare(shown(), data.shown)
        }

        function test_clicks_report_letters() {
            host.isLinked = true
            host.selcall_type = 6
            mouseClick(findChild(callButtons, "callButton"))
            mouseClick(findChild(inbound, "answerButton"))
            inCall.forceLayout()
            var hold = findChild(inCall, "inCall_P")
            mouseClick(hold.children[0])
            compare(host.pressed, ["C", "A", "P"])
        }

        // HOLD LINK says what a press does next: hold, or resume.
        function test_hold_link_shows_whether_the_link_is_held() {
            host.isLinked = true
            host.selcall_type = 6
            compare(findChild(inCall, "inCallLabel_P").text, "HOLD LINK")
            host.linkHeld = true
            compare(findChild(inCall, "inCallLabel_P").text, "RESUME LINK")
            host.linkHeld = false
        }

        function test_disabled_decline_still_reaches_the_host() {
            host.callInProgress = true
            var decline = findChild(inbound, "declineButton")
            verify(decline.disabled)
            mouseClick(decline)
            compare(host.pressed, ["D"])
            compare(findChild(callButtons, "callButton").rotate, 45)
        }
    }
}
