import QtQuick 2.12
import QtQuick.Controls 2.12

// Stand-in of the channel and network selection drawers (the radio page's
// issue builds them): the members their openers set and call.
Drawer {
    id: drawer
    edge: Qt.BottomEdge
    // Set while the messaging window uses the drawer.
    property bool inMessageView: false
    // Opened to send a message (the drawer sends and records it).
    property bool isForMessage: false
    // Whether a call carrying a message should link.
    property bool linkOption: false
    signal cancelled()
    function resetChannelStates() {}
    function reloadSelectedLqaFreq(frequency) {}
    function cancel() {
        close()
        cancelled()
    }
}
