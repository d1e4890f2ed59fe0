import QtQuick 2.12

// The square keypad and call-control button. A click hands the button's
// text to `operatorPressed` of `operatorParent`, also while the button is
// disabled: the page decides what a key does in its state.
Rectangle {
    id: button

    property color buttoncolor: app_dark_mode ? "#313131" : "#dcdcdc"
    property color textcolor: foregroundColor
    property color transcolor: "#212121"
    property string text: ""
    property bool disabled: false
    property string img: ""
    property real rotate: 0
    property bool showtext: true
    property int imgsize: 30
    property int imgwidth: -1
    property var operatorParent: parent

    width: 60
    height: 60
    radius: 15
    color: "transparent"

    Rectangle {
        id: background
        objectName: "background"
        anchors.fill: parent
        radius: 15
        color: button.disabled ? "transparent"
                               : (clickArea.pressed ? Qt.darker("#dcdcdc", 2) : button.buttoncolor)
        Behavior on color {
            ColorAnimation { duration: 500; easing.type: Easing.OutQuad }
        }
    }

    Image {
        id: icon
        objectName: "icon"
        anchors.centerIn: parent
        source: button.img
        width: button.imgwidth > 0 ? button.imgwidth : button.imgsize
        height: button.imgsize
        sourceSize.width: width
        sourceSize.height: height
        rotation: button.rotate
        visible: !button.disabled
    }

    Text {
        anchors.centerIn: parent
        width: parent.width
        text: button.text
        color: button.textcolor
        font.pixelSize: 40
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        visible: button.showtext
    }

    MouseArea {
        id: clickArea
        anchors.fill: parent
        anchors.margins: -5
        onClicked: button.operatorParent.operatorPressed(button.text)
    }
}
