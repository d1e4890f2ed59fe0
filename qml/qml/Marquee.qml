import QtQuick 2.12

// A line of text that scrolls left when it is wider than the item: 5 px
// every 250 ms until its end shows, a rest of 1 s, back to the start, 1 s,
// and again. A click starts the scroll at once.
Item {
    id: marquee

    property string text: ""
    property int fontSize: 12
    property bool run: false
    property int tempX: 0

    clip: true
    height: line.height

    Text {
        id: line
        objectName: "line"
        x: 0
        text: marquee.text
        font.pixelSize: marquee.fontSize
        textFormat: Text.PlainText
    }

    Timer {
        id: startTimer
        objectName: "startTimer"
        interval: 1000
        running: marquee.run
        onTriggered: {
            marquee.tempX = 0
            scrollTimer.start()
        }
    }
    Timer {
        id: scrollTimer
        objectName: "scrollTimer"
        interval: 250
        repeat: true
        onTriggered: {
            marquee.tempX += 5
            line.x = -marquee.tempX
            if (marquee.tempX + marquee.width > line.width) {
                stop()
                pauseTimer.start()
            }
        }
    }
    Timer {
        id: pauseTimer
        objectName: "pauseTimer"
        interval: 1000
        onTriggered: {
            line.x = 0
            startTimer.start()
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: {
            marquee.tempX = 0
            scrollTimer.start()
        }
    }
}
