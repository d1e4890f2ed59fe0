import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// A page of the settings stack: a header with its title and a "Settings"
// button that goes back to the list; Backspace and Delete go back too.
Page {
    id: subPage
    background: Rectangle { color: backgroundColor }

    function goBack() {
        if (StackView.view)
            StackView.view.pop()
    }

    Keys.onPressed: {
        if (event.key === Qt.Key_Backspace || event.key === Qt.Key_Delete) {
            goBack()
            event.accepted = true
        }
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                text: "Settings"
                ToolTip.text: "Go back"
                ToolTip.visible: hovered
                onClicked: subPage.goBack()
            }
            Label {
                objectName: "headerTitle"
                text: subPage.title
                font.bold: true
                horizontalAlignment: Qt.AlignHCenter
                Layout.fillWidth: true
            }
        }
    }
}
