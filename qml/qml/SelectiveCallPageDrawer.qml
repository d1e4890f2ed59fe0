import QtQuick 2.12

// Stand-in of the outgoing call page (its own issue builds it).
Item {
    function init() {}
    function cleanup() {}
}
