import QtQuick 2.12

// Stand-in of the operator audio controls (their own issue builds them).
Item {
    function open() {}
    function close() {}
}
