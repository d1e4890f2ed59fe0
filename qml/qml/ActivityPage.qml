import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// Recents: all activity heard, this station's own calls (with the missed
// ones counted in the tab) and stations not yet in the directory. The list
// can be cleared and the activity log exported.
Page {
    id: activityPage
    objectName: "activityPage"
    background: Rectangle { color: backgroundColor }

    function refreshMissedCount() {
        missedCallsCount = myCallsModel.getMissedCount()
    }
    function clearLists() {
        allActivityModel.clearAll()
        myCallsModel.clearAll()
        missedCallsCount = 0
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            Label {
                text: "Recents"
                font.bold: true
                leftPadding: 10
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "exportButton"
                text: "Export"
                onClicked: exportDialog.open()
            }
            ToolButton {
                objectName: "clearButton"
                text: "Clear"
                onClicked: clearDialog.open()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        TabBar {
            id: tabs
            objectName: "recentsTabs"
            Layout.fillWidth: true
            TabButton { text: "All Activity" }
            TabButton {
                objectName: "myCallsTab"
                text: missedCallsCount > 0 ? "My Calls (" + missedCallsCount + ")" : "My Calls"
            }
            TabButton { text: "New Stations" }
        }
        StackLayout {
            currentIndex: tabs.currentIndex
            Layout.fillWidth: true
            Layout.fillHeight: true
            AllActivity { objectName: "allActivity" }
            MyCalls {
                objectName: "myCalls"
                onCallOpened: activityStack.push("qrc:/qml/CallInfoPage.qml", { "call": call })
            }
            NewStations { objectName: "newStations" }
        }
    }

    AppDialog {
        id: clearDialog
        objectName: "clearDialog"
        title: "Clear List?"
        text: "Delete all activity and calls?"
        standardButtons: Dialog.Yes | Dialog.No
        onAccepted: activityPage.clearLists()
    }

    Dialog {
        id: exportDialog
        objectName: "exportDialog"
        title: "Export Activity Log?"
        anchors.centerIn: parent
        modal: true
        standardButtons: Dialog.Ok | Dialog.Cancel
        RadioButton { text: "UDXF Formatted"; checked: true }
        onAccepted: logFileSaver.open()
    }
}
