import QtQuick 2.12
import com.tevok.signalint 1.0

// Stand-in of the waterfall page (its own issue builds it): holds the
// waterfall item the program connects its four marks to.
Item {
    property bool isEnabled: false

    SignalInt {
        objectName: "waterfallPlot"
        anchors.fill: parent
    }
}
