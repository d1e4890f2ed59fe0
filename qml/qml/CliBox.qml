import QtQuick 2.12
import QtQuick.Controls 2.12

// Stand-in of the command box (the command palette's issue builds it): a
// pop-up with a text field.
Popup {
    id: box

    property string placeholderText: ""

    width: 400
    focus: true
    TextField {
        anchors.fill: parent
        placeholderText: box.placeholderText
    }
}
