import QtQuick 2.12
import QtQuick.Controls 2.12

// Push-to-talk of the call pages: held down, the operator's microphone
// goes on the air. The host keys and releases (`key`) and says whether
// voice is allowed (`canTalk`: the link's network permits it) and whether
// it is keyed (`keyed`).
Rectangle {
    id: ptt
    property var host: parent
    width: 160
    height: 48
    radius: 15
    color: host.keyed ? "#FF3D00" : (host.canTalk ? (app_dark_mode ? "#313131" : "#dcdcdc") : "transparent")
    border.color: foregroundColor2
    Label {
        objectName: "pttText"
        anchors.centerIn: parent
        text: ptt.host.canTalk ? (ptt.host.keyed ? "TRANSMITTING" : "PUSH TO TALK") : "NO VOICE ON CHANNEL"
        color: foregroundColor
    }
    MouseArea {
        objectName: "pttArea"
        anchors.fill: parent
        enabled: ptt.host.canTalk
        onPressed: ptt.host.key(true)
        onReleased: ptt.host.key(false)
        onCanceled: ptt.host.key(false)
    }
}
