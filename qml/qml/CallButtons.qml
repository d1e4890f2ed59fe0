import QtQuick 2.12

// The call button of an outgoing call; the hosting page decides what "C"
// does.
Item {
    id: buttons
    property var host: parent
    width: callButton.width
    height: callButton.height

    Button {
        id: callButton
        objectName: "callButton"
        operatorParent: buttons.host
        text: "C"
        showtext: false
        buttoncolor: "#F44336"
        img: "qrc:/call_white.svg"
        imgsize: 24
        rotate: buttons.host.callInProgress || buttons.host.testInProgress ? 45 : 0
    }
}
