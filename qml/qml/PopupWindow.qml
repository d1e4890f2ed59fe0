import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Controls 2.12

// A small pop-up window, centred on the screen, holding one dialog: the
// dialog opens when the window is shown and the window goes when the dialog
// is answered. The text is shown as plain text.
Window {
    id: popup

    property alias text: message.text
    property string icon: ""
    property alias buttons: dialog.standardButtons
    property alias dialog: dialog

    signal accepted()
    signal rejected()

    // As tall as its dialog, so that a text of several lines is shown
    // whole (a fixed height cut it after two).
    width: 350
    height: Math.min(Math.max(200, Math.ceil(dialog.implicitHeight) + 16),
                     Math.max(200, Screen.desktopAvailableHeight))
    flags: Qt.Popup
    x: (Screen.width - width) / 2
    y: (Screen.height - height) / 2

    onVisibleChanged: visible ? dialog.open() : dialog.close()

    Dialog {
        id: dialog
        anchors.centerIn: parent
        title: popup.title
        closePolicy: Popup.NoAutoClose
        contentItem: Row {
            spacing: 10
            Image {
                source: popup.icon
                visible: popup.icon !== ""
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
                width: popup.width - 80
            }
        }
        onAccepted: {
            popup.accepted()
            popup.close()
        }
        onRejected: {
            popup.rejected()
            popup.close()
        }
    }
}
