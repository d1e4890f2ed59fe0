import QtQuick 2.12
import QtQuick.Controls 2.12

// One page area of the application window: below the status bar, right
// aligned, fading its pages in and out, passing key presses to the window.
StackView {
    anchors.top: statusBar.bottom
    anchors.right: parent.right
    width: panelWidth()
    height: panelHeight()
    visible: false
    Keys.onPressed: handleKeys(event)
    pushEnter: Transition { PropertyAnimation { property: "opacity"; from: 0; to: 1; duration: 100 } }
    pushExit: Transition { PropertyAnimation { property: "opacity"; from: 1; to: 0; duration: 100 } }
    popEnter: Transition { PropertyAnimation { property: "opacity"; from: 0; to: 1; duration: 100 } }
    popExit: Transition { PropertyAnimation { property: "opacity"; from: 1; to: 0; duration: 100 } }
}
