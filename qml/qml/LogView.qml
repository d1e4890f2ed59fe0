import QtQuick 2.12

// Stand-in of the engine log view (its own issue builds it).
Item {
}
