import QtQuick 2.12

// Stand-in of the activity log saver (its own issue builds it).
Item {}
