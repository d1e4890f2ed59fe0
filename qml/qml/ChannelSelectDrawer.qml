import QtQuick 2.12
import QtQuick.Controls 2.12

// Stand-in of the channel and network selection drawers (the radio page's
// issue builds them).
Drawer {
    edge: Qt.BottomEdge
    // Set while the messaging window uses the drawer.
    property bool inMessageView: false
    function resetChannelStates() {}
    function reloadSelectedLqaFreq(frequency) {}
}
