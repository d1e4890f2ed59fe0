import QtQuick 2.12

// Stand-in of the band enables (the radio page's issue builds them).
Item {}
