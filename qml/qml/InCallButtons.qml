import QtQuick 2.12

// The actions while a call is up, left to right; each reports its letter
// to the hosting page. Which are shown follows the host's link state and
// network type (selective-call links below 5, ALE and AQC-ALE above 4);
// HOLD LINK turns into RESUME LINK while the host's link is held.
Row {
    id: row
    property var host: parent
    spacing: 22

    readonly property bool linked: host.isLinked
    readonly property int type: host.selcall_type
    readonly property bool held: host.linkHeld === true
    readonly property var entries: [
        { letter: "I", label: "CW ID", icon: "cw.svg", shown: linked && type < 5 },
        { letter: "R", label: "RETRY", icon: "redo.svg", shown: linked && type < 5 },
        { letter: "T", label: "TRAFFIC", icon: "channels.svg",
          shown: linked && type > 3 && host.linkTrafficChanNames !== undefined
                 && host.linkTrafficChanNames.length > 0 },
        { letter: "M", label: "MESSAGE", icon: "comment_dark.svg", shown: linked && type > 3 },
        { letter: "P", label: held ? "RESUME LINK" : "HOLD LINK", icon: held ? "play.svg" : "pause.svg",
          shown: linked && type > 4 },
        { letter: "C", label: "END CALL", icon: "call_white.svg", shown: true },
        { letter: "Q", label: "ASSETS", icon: "assets.svg", shown: linked && type > 4 }
    ]

    Repeater {
        model: row.entries.length
        Column {
            objectName: "inCall_" + row.entries[index].letter
            visible: row.entries[index].shown
            spacing: 2
            Button {
                operatorParent: row.host
                text: row.entries[index].letter
                showtext: false
                buttoncolor: row.entries[index].letter === "C" ? "#F44336"
                                                               : (app_dark_mode ? "#313131" : "#dcdcdc")
                img: "qrc:/" + row.entries[index].icon
                imgsize: 24
                imgwidth: row.entries[index].letter === "Q" ? 36 : -1
                rotate: row.entries[index].letter === "C" ? 45 : 0
            }
            Text {
                objectName: "inCallLabel_" + row.entries[index].letter
                text: row.entries[index].label
                font.pixelSize: 10
                color: foregroundColor
                anchors.horizontalCenter: parent.horizontalCenter
            }
        }
    }
}
