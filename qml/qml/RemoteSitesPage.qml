import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The list of remote HF sites whose radios this station may use, kept in the
// engine setting "hfSystemServers" as "wss://" entries separated by ";".
// The link controller replaces its site links as soon as the setting
// changes. What the operator types is stored as typed.
Page {
    id: sitesPage
    objectName: "remoteSitesPage"

    property string name: "sites"
    property int model_idx: 0

    // One row per site, role "address": the entry without "wss://".
    property ListModel siteModel: ListModel {}

    function goBack() {
        if (StackView.view)
            StackView.view.pop()
    }

    function load(value) {
        var parts = String(value).split(";")
        siteModel.clear()
        for (var i = 0; i < parts.length; i++) {
            var part = parts[i]
            if (part.indexOf("wss://") === 0)
                siteModel.append({ "address": part.substring(6) })
            else if (part.length > 0)
                siteModel.append({ "address": part })
        }
    }

    function rebuild() {
        var entries = []
        for (var i = 0; i < siteModel.count; i++)
            entries.push("wss://" + siteModel.get(i).address)
        return entries.length > 0 ? entries.join(";") : ";"
    }

    function store() {
        backend_stub.modSetting("hfSystemServers", rebuild())
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                text: "Settings"
                ToolTip.text: "Go back"
                ToolTip.visible: hovered
                ToolTip.delay: 1000
                ToolTip.timeout: 5000
                onClicked: sitesPage.goBack()
            }
            Label {
                objectName: "titleLabel"
                text: "Remote Sites"
                font.bold: true
                horizontalAlignment: Qt.AlignHCenter
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "addButton"
                text: "+"
                ToolTip.text: "Add new remote HF site"
                ToolTip.visible: hovered
                ToolTip.delay: 1000
                ToolTip.timeout: 5000
                onClicked: newDialog.open()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Label {
            objectName: "addressHeader"
            text: "Address"
            font.bold: true
            leftPadding: 12
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            verticalAlignment: Text.AlignVCenter
        }

        ListView {
            id: siteList
            objectName: "siteList"
            model: siteModel
            clip: true
            Layout.fillWidth: true
            Layout.fillHeight: true

            delegate: Rectangle {
                id: row
                objectName: "siteRow" + index
                width: ListView.view.width
                height: 40
                color: "transparent"

                Label {
                    objectName: "rowLabel"
                    text: address
                    leftPadding: 12
                    anchors.verticalCenter: parent.verticalCenter
                }

                Timer {
                    id: pressTimer
                    objectName: "pressTimer"
                    interval: 1000
                    onTriggered: row.color = "transparent"
                }
                Timer {
                    id: clickTimer
                    objectName: "clickTimer"
                    interval: 200
                    onTriggered: {
                        row.color = "transparent"
                        sitesPage.model_idx = index
                        editField.text = address
                        editDialog.open()
                    }
                }

                MouseArea {
                    objectName: "rowMouse"
                    anchors.fill: parent
                    onPressed: {
                        row.color = "lightgrey"
                        backend_stub.operator_play(":/touch_tone_500hz.wav")
                        pressTimer.start()
                    }
                    onReleased: row.color = "transparent"
                    onClicked: {
                        row.color = "lightgrey"
                        clickTimer.start()
                    }
                }
            }
        }
    }

    Dialog {
        id: editDialog
        objectName: "editDialog"
        title: "Edit Site Address"
        modal: true
        anchors.centerIn: parent

        ColumnLayout {
            TextField {
                id: editField
                objectName: "editField"
                maximumLength: 253
                placeholderText: "HOSTNAME/IP:PORT"
                Layout.preferredWidth: 280
            }
            RowLayout {
                Button {
                    objectName: "editSaveButton"
                    text: "Save"
                    onClicked: {
                        siteModel.setProperty(sitesPage.model_idx, "address", editField.text)
                        sitesPage.store()
                        editDialog.close()
                    }
                }
                Button {
                    objectName: "editDeleteButton"
                    text: "Delete"
                    onClicked: {
                        siteModel.remove(sitesPage.model_idx)
                        sitesPage.store()
                        editDialog.close()
                    }
                }
                Button {
                    objectName: "editCancelButton"
                    text: "Cancel"
                    onClicked: editDialog.close()
                }
            }
        }
    }

    Dialog {
        id: newDialog
        objectName: "newDialog"
        title: "New Site Address"
        modal: true
        anchors.centerIn: parent

        ColumnLayout {
            TextField {
                id: newField
                objectName: "newField"
                maximumLength: 253
                placeholderText: "HOSTNAME/IP:PORT"
                Layout.preferredWidth: 280
            }
            RowLayout {
                Button {
                    objectName: "newSaveButton"
                    text: "Save"
                    onClicked: {
                        if (newField.text.length === 0)
                            return
                        siteModel.append({ "address": newField.text })
                        sitesPage.store()
                        newDialog.close()
                    }
                }
                Button {
                    objectName: "newCancelButton"
                    text: "Cancel"
                    onClicked: newDialog.close()
                }
            }
        }
    }

    Connections {
        target: backend_stub
        function onSettingsDbGetSetting(config_name, config_value) {
            if (String(config_name) === "hfSystemServers")
                sitesPage.load(config_value === undefined || config_value === null
                               ? "" : config_value)
        }
    }

    Component.onCompleted: backend_stub.getSetting("hfSystemServers")
}
