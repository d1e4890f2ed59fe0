import QtQuick 2.12

// Answer and decline of an incoming call. DECLINE is drawn disabled while a
// call is in progress; its click still reaches the host, which decides.
Grid {
    id: grid
    property var host: parent
    columns: 3
    spacing: 32

    Column {
        spacing: 2
        Button {
            objectName: "declineButton"
            operatorParent: grid.host
            text: "D"
            showtext: false
            disabled: grid.host.callInProgress
            buttoncolor: "#F44336"
            img: "qrc:/call_white.svg"
            imgsize: 24
            rotate: 45
        }
        Text { text: "DECLINE"; font.pixelSize: 10; color: foregroundColor; anchors.horizontalCenter: parent.horizontalCenter }
    }
    Column {
        spacing: 2
        Button {
            objectName: "answerButton"
            operatorParent: grid.host
            text: "A"
            showtext: false
            buttoncolor: "#4CAF50"
            img: "qrc:/call_white.svg"
            imgsize: 24
        }
        Text { text: "ANSWER"; font.pixelSize: 10; color: foregroundColor; anchors.horizontalCenter: parent.horizontalCenter }
    }
    Item { width: 1; height: 1 }
}
