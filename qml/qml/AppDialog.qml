import QtQuick 2.12
import QtQuick.Controls 2.12

// A dialog of the application window: centred, 16-pixel plain text, an
// icon left of the first line. Ok, Open and Ignore accept; Cancel, Close
// and Abort reject.
Dialog {
    id: dialog

    property alias text: message.text
    property alias maximumLineCount: message.maximumLineCount
    property string icon: ""

    anchors.centerIn: parent
    modal: true
    contentItem: Row {
        spacing: 10
        Image {
            source: dialog.icon
            visible: dialog.icon !== ""
            width: 24
            height: 24
            sourceSize.width: 24
            sourceSize.height: 24
        }
        Label {
            id: message
            font.pixelSize: 16
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
    }
}
