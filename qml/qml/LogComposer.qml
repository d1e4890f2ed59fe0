import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import QtQuick.Dialogs 1.3 as FileDialogs

// The operator's general communication log (form 001): twelve fields, saved
// as one line of a comma-separated file the operator chooses once.
Page {
    id: composer
    objectName: "logComposer"
    background: Rectangle { color: backgroundColor }

    property string selectedFileName: "None"
    // Why the last save wrote nothing; "" after a save that wrote.
    property string failure: ""

    // The bridge's reason comes while the save runs.
    Connections {
        target: backend_stub
        function onOperatorLogError(reason) { composer.saveFailed(String(reason)) }
    }
    // The text of Notes before its last change (to restore a refused one).
    property string previousNotes: ""
    readonly property var fields: [eventName, date, time, toCall, toLocation, fromCall, fromLocation,
                                   sentReport, recvReport, frequency, mode, notes]

    function removeFilePrefix(url) {
        var local = String(url)
        return local.indexOf("file://") === 0 ? decodeURIComponent(local.substring(7)) : local
    }
    function shownFileName() {
        return selectedFileName === "None" ? "None" : removeFilePrefix(selectedFileName)
    }
    function open() {
        if (date.text === "") date.text = dateOnlyString
        if (time.text === "") time.text = timeString
        if (frequency.text === "") frequency.text = String(parseFloat(currentFreq))
        if (mode.text === "") mode.text = main.mode
    }
    function doClear() {
        for (var i = 0; i < fields.length; i++)
            fields[i].text = ""
        previousNotes = ""
    }
    // 0 saved (the form is cleared); otherwise the entry stays and the
    // operator is told why, here and on the window's status line.
    function doSave() {
        failure = ""
        var result = backend_stub.saveForm001(selectedFileName, eventName.text, date.text, time.text,
                                              toCall.text, toLocation.text, fromCall.text,
                                              fromLocation.text, sentReport.text, recvReport.text,
                                              frequency.text, mode.text, notes.text)
        if (result === 0)
            doClear()
        else if (failure === "")
            saveFailed("the file could not be written")
        return result
    }
    function saveFailed(reason) {
        failure = "The entry was not saved to " + shownFileName() + ": " + reason + ". It stays in the form."
        main_window.show_status(failure)
    }
    function save() {
        if (selectedFileName === "None") {
            logFileNameSelector.open()
            return
        }
        if (doSave() === 0)
            logComposerStackWindow.close()
    }
    function fileChosen(url) {
        selectedFileName = String(url)
        configStore("opForm001File", selectedFileName)
        console.log("call backend to save to csv file at " + selectedFileName)
        if (doSave() === 0)
            logComposerStackWindow.close()
    }
    function notesChanged() {
        var text = notes.text
        var cursor = notes.cursorPosition
        if (text.length > 1000 || (cursor > 0 && text.charAt(cursor - 1) === ";")) {
            notes.text = previousNotes
            notes.cursorPosition = cursor > notes.length ? notes.length : Math.max(0, cursor - 1)
            return
        }
        previousNotes = text
    }

    Component.onCompleted: {
        configDefault("opForm001File", "None")
        var stored = configRead("opForm001File")
        selectedFileName = stored === undefined || stored === null ? "None" : String(stored)
        console.log("Using radio log file " + selectedFileName)
    }

    header: ToolBar {
        height: 40
        RowLayout {
            anchors.fill: parent
            Label { text: "Log File: "; leftPadding: 6 }
            Label {
                objectName: "fileNameLabel"
                text: composer.shownFileName()
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 15
                elide: Text.ElideLeft
                Layout.preferredWidth: 200
            }
            Item { Layout.fillWidth: true }
            ToolButton { objectName: "saveButton"; text: "Save"; onClicked: composer.save() }
            ToolButton { objectName: "saveAsButton"; text: "Save As"; onClicked: logFileNameSelector.open() }
            ToolButton { objectName: "closeButton"; text: "Close"; onClicked: logComposerStackWindow.close() }
            ToolButton {
                objectName: "cancelButton"
                text: "Cancel"
                onClicked: {
                    composer.doClear()
                    logComposerStackWindow.close()
                }
            }
        }
    }

    component Field: ColumnLayout {
        property alias label: caption.text
        property alias text: input.text
        property alias placeholderText: input.placeholderText
        property alias maximumLength: input.maximumLength
        property alias validator: input.validator
        Layout.fillWidth: true
        spacing: 2
        Label { id: caption; font.bold: true }
        TextField {
            id: input
            selectByMouse: true
            Layout.fillWidth: true
            background: Rectangle { border.width: 2; border.color: "black" }
        }
    }

    ScrollView {
        anchors.fill: parent
        anchors.margins: 6
        clip: true
        ColumnLayout {
            width: composer.width - 12
            Label {
                text: "GENERAL COMM LOG (FORM 001)"
                font.bold: true
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "saveFailure"
                visible: composer.failure !== ""
                text: composer.failure
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "#B71C1C"
                font.bold: true
                Layout.fillWidth: true
            }
            RowLayout {
                Field { id: eventName; objectName: "eventName"; label: " 1. Event Name (Optional): "; placeholderText: "EVENT NAME"; maximumLength: 40 }
                Field { id: date; objectName: "date"; label: " 2. Date: "; placeholderText: "DATE"; maximumLength: 15; validator: RegExpValidator { regExp: /[^;]+/ } }
                Field { id: time; objectName: "time"; label: " 3. Time: "; placeholderText: "TIME"; maximumLength: 15; validator: RegExpValidator { regExp: /[^;]+/ } }
            }
            RowLayout {
                Field { id: toCall; objectName: "toCall"; label: " 4. To (Call, Name, and Position): "; placeholderText: "TO CALL, NAME, AND POSITION"; maximumLength: 40 }
                Field { id: toLocation; objectName: "toLocation"; label: " 5. To Location (Grid or Coordinates): "; placeholderText: "TO LOCATION"; maximumLength: 40 }
            }
            RowLayout {
                Field { id: fromCall; objectName: "fromCall"; label: " 6. From (Call, Name, and Position): "; maximumLength: 40 }
                Field { id: fromLocation; objectName: "fromLocation"; label: " 7. From Location (Grid or Coordinates): "; placeholderText: "FROM LOCATION"; maximumLength: 40 }
            }
            RowLayout {
                Field { id: sentReport; objectName: "sentReport"; label: " 8. Sent Report: "; placeholderText: "SENT REPORT"; maximumLength: 20 }
                Field { id: recvReport; objectName: "recvReport"; label: " 9. Received Report: "; placeholderText: "RECEIVED REPORT"; maximumLength: 20 }
                Field { id: frequency; objectName: "frequency"; label: " 10. Frequency: "; placeholderText: "FREQUENCY"; maximumLength: 20 }
                Field { id: mode; objectName: "mode"; label: " 11. Mode: "; placeholderText: "MODE"; maximumLength: 20 }
            }
            Label { text: " 12. Notes: "; font.bold: true }
            TextArea {
                id: notes
                objectName: "notes"
                placeholderText: "NOTES"
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                selectByMouse: true
                KeyNavigation.priority: KeyNavigation.BeforeItem
                KeyNavigation.tab: eventName
                Layout.fillWidth: true
                Layout.preferredHeight: 120
                background: Rectangle { border.width: 2; border.color: "black" }
                onTextChanged: composer.notesChanged()
            }
        }
    }

    FileDialogs.FileDialog {
        id: logFileNameSelector
        objectName: "logFileNameSelector"
        title: "Save Log File As..."
        folder: shortcuts.home
        selectExisting: false
        nameFilters: ["Log files (*.csv)", "All files (*)"]
        onAccepted: composer.fileChosen(fileUrls[0])
        onRejected: console.log("Canceled")
    }
}
