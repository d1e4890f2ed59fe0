import QtQuick 2.12

// Stand-in of the operator's log form (its own issue builds it).
Item {
    function open() {}
}
