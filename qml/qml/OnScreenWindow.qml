import QtQuick 2.12
import QtQuick.Window 2.12

// A window that comes back on screen when it is shown: beyond the available
// desktop less 200 pixels it moves to (100, 100).
Window {
    onVisibleChanged: if (visible) pullOnScreen()

    function pullOnScreen() {
        if (x > Screen.desktopAvailableWidth - 200 || y > Screen.desktopAvailableHeight - 200) {
            x = 100
            y = 100
            console.log("PULLING WINDOW TO XY=100")
        }
    }
}
