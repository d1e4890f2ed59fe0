import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The list of remote HF sites whose radios this station may use, kept in the
// engine setting "hfSystemServers" as "wss://" entries separated by ";".
// The link controller replaces its site links as soon as the setting
// changes. What the operator types is stored as typed. The list is stored
// whole, so nothing can be changed before the stored list has loaded: a
// site added to a list that failed to load would replace every stored one.
// A refused change puts the stored list back.
Page {
    id: sitesPage
    objectName: "remoteSitesPage"

    property string name: "sites"
    property int model_idx: 0

    // One row per site, role "address": the entry without "wss://".
    property ListModel siteModel: ListModel {}
    readonly property bool loaded: engine.loaded("hfSystemServers")
    // Why the list cannot be changed yet; "" once it has loaded.
    property string loadFailure: ""

    EngineSettings {
        id: engine
        keys: ["hfSystemServers"]
        onReceived: sitesPage.load(value)
        Component.onCompleted: describe("hfSystemServers", "Remote Sites")
    }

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

    // Stores the list as it stands when it differs from the stored one.
    function store() {
        engine.store("hfSystemServers", rebuild())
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
                enabled: sitesPage.loaded
                onClicked: newDialog.open()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Label {
            objectName: "loadingNote"
            visible: !sitesPage.loaded
            text: sitesPage.loadFailure !== ""
                  ? "The stored sites could not be read (" + sitesPage.loadFailure
                    + "). Nothing can be changed until they load: open the page again."
                  : "Reading the stored sites..."
            wrapMode: Text.Wrap
            leftPadding: 12
            rightPadding: 12
            Layout.fillWidth: true
        }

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
                    enabled: sitesPage.loaded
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
                        if (!sitesPage.loaded)
                            return
                        siteModel.setProperty(sitesPage.model_idx, "address", editField.text)
                        sitesPage.store()
                        editDialog.close()
                    }
                }
                Button {
                    objectName: "editDeleteButton"
                    text: "Delete"
                    onClicked: {
                        if (!sitesPage.loaded)
                            return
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
                        if (newField.text.length === 0 || !sitesPage.loaded)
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

    // A read the store refused; the window's status line has it too.
    Connections {
        target: backend_stub
        function onSettingsDbError(errorstr) {
            var text = String(errorstr)
            if (!sitesPage.loaded && text.indexOf("Get setting failed") === 0)
                sitesPage.loadFailure = text
        }
    }
}
