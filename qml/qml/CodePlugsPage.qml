import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import QtQuick.Dialogs 1.3 as FileDialogs

// Loading code plugs (from a file or the vendor's web server, checked whole
// and against the station's names, then applied to the running station;
// success, naming what the plug held and lacked, only once every store has
// taken its part) and saving the running configuration as code plugs. The
// transceiver stops scanning while the page is open, and the user-event
// warnings an import causes stay hidden until it closes.
Page {
    id: codePlugsPage
    objectName: "codePlugsPage"

    // The code plug the web button loads: the setting "codePlugWebUrl",
    // empty until the operator enters one.
    property string webCodePlugUrl: ""
    readonly property string webUrlMissing: "Enter the code plug's web address (Web Address) first."
    // The file the file dialog chose, loaded when the wait dialog shows.
    property string pendingFileUrl: ""

    function goBack() {
        if (StackView.view)
            StackView.view.pop()
    }

    function showError(line1, line2) {
        if (line1 !== "")
            errorLine1.text = line1
        errorLine2.text = line2
        errorDialog.open()
    }

    // The outcome of a read: on success the plug goes to the stores, and
    // the wait dialog stays until every store has answered (loadFinished).
    function handleLoadResult(result) {
        var refused = result !== 0 ? qdplug.get_errorString() : fileLoader.refusal()
        if (result !== 0 || refused !== "") {
            waitDialog.close()
            console.log(refused)
            showError("", refused)
            return
        }
        waitDialog.open()
        fileLoader.import_settings()
    }

    // Every store has answered: success only when each took its part.
    function loadFinished(ok, why) {
        waitDialog.close()
        if (!ok) {
            console.log(why)
            showError("", why)
            return
        }
        successText.text = fileLoader.summary
        successDialog.open()
    }

    // The file dialog's OK: the wait dialog is drawn before the load blocks.
    function fileChosen(url) {
        pendingFileUrl = String(url)
        waitDialog.open()
        loadTimer.start()
    }

    function loadFromWeb() {
        loadWeb(webCodePlugUrl)
    }
    function loadWeb(url) {
        fileLoader.sourceUrl = url
        fileLoader.fromWeb = true
        handleLoadResult(qdplug.loadCodePlugWeb(url))
    }
    function loadFile(url) {
        fileLoader.sourceUrl = url
        fileLoader.fromWeb = false
        handleLoadResult(qdplug.loadCodePlugFile(url))
    }

    // A load that the program's end cut short, from where it came and as
    // it was chosen then (UnfinishedCodePlugLoad.qml).
    function loadAgain(record) {
        fileLoader.overwrite = record.overwrite === true
        if (record.web === true) {
            waitDialog.open()
            loadWeb(String(record.url))
        } else {
            fileChosen(String(record.url))
        }
    }
    function webButtonClicked() {
        if (webCodePlugUrl === "")
            showError("No web address set", webUrlMissing)
        else
            webDialog.open()
    }
    function setWebUrl(text) {
        var url = String(text).trim()
        if (url === webCodePlugUrl)
            return
        webCodePlugUrl = url
        backend_stub.modSetting("codePlugWebUrl", url)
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
                onClicked: codePlugsPage.goBack()
            }
            Label {
                text: "Code Plugs"
                font.bold: true
                horizontalAlignment: Qt.AlignHCenter
                Layout.fillWidth: true
            }
        }
    }

    ColumnLayout {
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 12

        GroupBox {
            title: "Load Code plugs"
            Layout.fillWidth: true
            RowLayout {
                Button {
                    objectName: "loadFromFileButton"
                    text: "Load From File"
                    ToolTip.text: "Load settings from code plug file"
                    ToolTip.visible: hovered
                    onClicked: mergeDialog.open()
                }
                Button {
                    objectName: "loadFromWebButton"
                    text: "Load From Web"
                    ToolTip.text: codePlugsPage.webCodePlugUrl === "" ? codePlugsPage.webUrlMissing
                                                                     : "Load the code plug at " + codePlugsPage.webCodePlugUrl
                    ToolTip.visible: hovered
                    onClicked: codePlugsPage.webButtonClicked()
                }
                Label { text: "Web Address" }
                TextField {
                    objectName: "webUrlField"
                    text: codePlugsPage.webCodePlugUrl
                    placeholderText: "https://"
                    selectByMouse: true
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                    Layout.fillWidth: true
                    onEditingFinished: codePlugsPage.setWebUrl(text)
                }
            }
        }

        GroupBox {
            title: "Save Code plugs"
            Layout.fillWidth: true
            GridLayout {
                columns: 2
                Button {
                    objectName: "saveDirectoryButton"
                    text: "Save Directory"
                    ToolTip.text: "Save directory to plug file"
                    ToolTip.visible: hovered
                    onClicked: saveDirectoryDialog.open()
                }
                Button {
                    objectName: "saveStationButton"
                    text: "Save Station"
                    ToolTip.text: "Save station settings to plug file"
                    ToolTip.visible: hovered
                    onClicked: saveStationDialog.open()
                }
                Button {
                    objectName: "saveSystemButton"
                    text: "Save System"
                    ToolTip.text: "Save ALE system settings to plug file"
                    ToolTip.visible: hovered
                    onClicked: saveSystemDialog.open()
                }
                Button {
                    objectName: "saveAllButton"
                    text: "Save All Single"
                    ToolTip.text: "Save all settings to plug file"
                    ToolTip.visible: hovered
                    onClicked: saveAllDialog.open()
                }
            }
        }
    }

    CodePlugFileLoader {
        id: fileLoader
        objectName: "codePlugFileLoader"
        onFinished: codePlugsPage.loadFinished(ok, why)
    }

    CodePlugFileSaver {
        id: fileSaver
        objectName: "codePlugFileSaver"
        onSaveFailed: codePlugsPage.showError("While saving codeplug:", error)
        onSaveSucceeded: {
            successText.text = "Saved Successfully"
            successDialog.open()
        }
    }

    Timer {
        id: loadTimer
        objectName: "loadTimer"
        interval: 200
        onTriggered: codePlugsPage.loadFile(codePlugsPage.pendingFileUrl)
    }

    // ---- dialogs ----
    Dialog {
        id: mergeDialog
        objectName: "mergeDialog"
        title: "Load Code Plug From File"
        anchors.centerIn: parent
        modal: true
        standardButtons: Dialog.Ok | Dialog.Cancel
        ColumnLayout {
            Label { text: "Merge if possible or Overwrite?" }
            RadioButton { id: mergeRadio; objectName: "mergeRadio"; text: "Merge"; checked: true }
            RadioButton { id: overwriteRadio; objectName: "overwriteRadio"; text: "Overwrite" }
        }
        onAccepted: {
            fileLoader.overwrite = overwriteRadio.checked
            loadFileDialog.open()
        }
    }

    FileDialogs.FileDialog {
        id: loadFileDialog
        objectName: "loadFileDialog"
        title: "Load Code Plug From File"
        folder: shortcuts.home
        nameFilters: ["Codeplug files (*.qdp)", "All files (*)"]
        onAccepted: codePlugsPage.fileChosen(fileUrl)
    }

    Dialog {
        id: webDialog
        objectName: "webDialog"
        title: "Load Code Plug From Web"
        anchors.centerIn: parent
        modal: true
        standardButtons: Dialog.Ok | Dialog.Cancel
        Label {
            text: "Load the code plug at " + codePlugsPage.webCodePlugUrl + "?"
            textFormat: Text.PlainText
        }
        onAccepted: codePlugsPage.loadFromWeb()
    }

    Dialog {
        id: waitDialog
        objectName: "waitDialog"
        title: "Codeplug Operation"
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        Label { text: "Please Wait" }
    }

    Dialog {
        id: successDialog
        objectName: "successDialog"
        title: "Code Plug OK"
        anchors.centerIn: parent
        standardButtons: Dialog.Ok
        Label { id: successText; objectName: "successText"; text: "Loaded Successfully" }
    }

    Dialog {
        id: errorDialog
        objectName: "errorDialog"
        title: "Code Plug Error"
        anchors.centerIn: parent
        standardButtons: Dialog.Ok
        ColumnLayout {
            Label { id: errorLine1; objectName: "errorLine1"; text: "Error while loading codeplug" }
            Label {
                id: errorLine2
                objectName: "errorLine2"
                text: "Parse Error"
                textFormat: Text.PlainText
            }
        }
    }

    FileDialogs.FileDialog {
        id: saveAllDialog
        objectName: "saveAllDialog"
        title: "Save Complete plug to file"
        selectExisting: false
        defaultSuffix: "qdp"
        folder: shortcuts.home
        nameFilters: ["Codeplug files (*.qdp)", "All files (*)"]
        onVisibleChanged: if (visible) fileSaver.reload_settings()
        onAccepted: fileSaver.save_all(fileUrl)
    }
    FileDialogs.FileDialog {
        id: saveStationDialog
        objectName: "saveStationDialog"
        title: "Save Station code plug to file"
        selectExisting: false
        defaultSuffix: "qdp"
        folder: shortcuts.home
        nameFilters: ["Codeplug files (*.qdp)", "All files (*)"]
        onVisibleChanged: if (visible) fileSaver.reload_settings()
        onAccepted: fileSaver.save_station(fileUrl)
    }
    FileDialogs.FileDialog {
        id: saveSystemDialog
        objectName: "saveSystemDialog"
        title: "Save System plug to file"
        selectExisting: false
        defaultSuffix: "qdp"
        folder: shortcuts.home
        nameFilters: ["Codeplug files (*.qdp)", "All files (*)"]
        onVisibleChanged: if (visible) fileSaver.reload_settings()
        onAccepted: fileSaver.save_system(fileUrl)
    }
    FileDialogs.FileDialog {
        id: saveDirectoryDialog
        objectName: "saveDirectoryDialog"
        title: "Save Directory plug to file"
        selectExisting: false
        defaultSuffix: "qdp"
        folder: shortcuts.home
        nameFilters: ["Codeplug files (*.qdp)", "All files (*)"]
        onVisibleChanged: if (visible) fileSaver.reload_settings()
        onAccepted: fileSaver.save_directory(fileUrl)
    }

    // The extra CA file and the web address come with the settings' answers.
    Connections {
        target: backend_stub
        function onSettingsDbGetSetting(config_name, config_value) {
            var value = config_value === undefined || config_value === null ? "" : String(config_value)
            if (String(config_name) === "hfSystemCaFile")
                qdplug.setExtraCaFile(value)
            else if (String(config_name) === "codePlugWebUrl")
                codePlugsPage.webCodePlugUrl = value.trim()
        }
    }

    Component.onCompleted: {
        if (scanning) {
            user_scan_mode = false
            backend_stub.setScan(false)
        }
        backend_stub.getSetting("hfSystemCaFile")
        backend_stub.getSetting("codePlugWebUrl")
    }
    Component.onDestruction: suppress_warnings = false
}
