import QtQuick 2.12

// The red counter on a tile or a tab: invisible at "0", a circle for one or
// two characters, a pill for more.
Rectangle {
    id: badge

    property string text: "0"

    height: 18
    width: text.length > 2 ? label.paintedWidth + 9 : 18
    radius: width / 2
    color: app_dark_green ? "#adb000" : "#ec3e3a"
    opacity: text === "0" ? 0.0 : 1.0
    anchors.top: parent.top
    anchors.right: parent.right
    anchors.topMargin: -2
    anchors.rightMargin: -2

    Behavior on opacity {
        NumberAnimation { duration: 250 }
    }

    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        color: app_dark_green ? "#000000" : "#fdfdfd"
        font.pixelSize: 10
    }
}
