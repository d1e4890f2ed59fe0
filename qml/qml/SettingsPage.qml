import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The first page of the settings stack: the settings categories, each
// opening its own page a moment after the click shows on the row.
Page {
    id: settingsPage
    objectName: "settingsPage"
    title: "Settings"
    background: Rectangle { color: backgroundColor }

    readonly property var entries: [
        { label: "Station", page: "qrc:/qml/OperatorSettingsPage.qml" },
        { label: "Code Plugs", page: "qrc:/qml/CodePlugsPage.qml" },
        { label: "Audio and Radio", page: "qrc:/qml/RadioSettingsPage.qml" },
        { label: "Channels", page: "qrc:/qml/ChannelSettingsPage.qml" },
        { label: "Networks", page: "qrc:/qml/NetworkSettingsPage.qml" },
        { label: "ALE", page: "qrc:/qml/AleSettingsPage.qml" },
        { label: "ALE Nets", page: "qrc:/qml/AleNetSettingsPage.qml" },
        { label: "ALE Self Addresses", page: "qrc:/qml/AleAddressSettingsPage.qml" },
        { label: "MIL-STD-188-110", page: "qrc:/qml/Ms110SettingsPage.qml" },
        { label: "CCIR-493-4", page: "qrc:/qml/CCIRSettingsPage.qml" },
        { label: "Other", page: "qrc:/qml/OtherSettingsPage.qml" },
        { label: "Remote Sites", page: "qrc:/qml/RemoteSitesPage.qml" },
        { label: "Emergency", page: "qrc:/qml/EmergencySettingsPage.qml" }
    ]
    // The row clicked last, highlighted until its page is pushed.
    property int chosen: -1

    function choose(index) {
        chosen = index
        list.currentIndex = index
        pushTimer.restart()
    }

    Timer {
        id: pushTimer
        objectName: "pushTimer"
        interval: 200
        onTriggered: {
            if (settingsPage.chosen >= 0 && settingsPage.StackView.view)
                settingsPage.StackView.view.push(settingsPage.entries[settingsPage.chosen].page)
            settingsPage.chosen = -1
            list.currentIndex = -1
        }
    }

    Keys.onPressed: {
        if (event.key === Qt.Key_Backspace || event.key === Qt.Key_Delete) {
            if (StackView.view)
                StackView.view.pop()
            event.accepted = true
        }
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                visible: use_fullscreen
                text: "Back"
                ToolTip.text: "Go back"
                ToolTip.visible: hovered
                onClicked: main_window.selectLauncherView()
            }
            Label {
                text: "Settings"
                font.bold: true
                horizontalAlignment: Qt.AlignHCenter
                Layout.fillWidth: true
            }
        }
    }

    ListView {
        id: list
        objectName: "settingsList"
        anchors.fill: parent
        clip: true
        currentIndex: -1
        model: settingsPage.entries
        delegate: ItemDelegate {
            objectName: "settingsRow" + index
            width: list.width
            text: modelData.label
            highlighted: ListView.isCurrentItem
            onClicked: settingsPage.choose(index)
        }
    }

    Component.onCompleted: stop_alerts()
}
