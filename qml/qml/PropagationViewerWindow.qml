import QtQuick 2.12
import QtQuick.Window 2.12

// Stand-in of the propagation viewer (its own issue builds it).
Window {
    width: 640
    height: 480
    function init(name, avatar, network, address) {}
}
