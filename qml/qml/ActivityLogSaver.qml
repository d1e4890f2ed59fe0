import QtQuick 2.12
import QtQuick.Dialogs 1.3 as FileDialogs

// Exports the activity log as UDXF lines signed with the operator's
// initials (the first letter of each word of the operator's name).
Item {
    id: saver
    objectName: "logFileSaver"

    // No name given ("--") signs with no initials.
    function initials(name) {
        if (String(name) === "--")
            return ""
        var words = String(name).split(" ")
        var out = ""
        for (var i = 0; i < words.length; i++)
            if (words[i].length > 0)
                out += words[i].charAt(0)
        return out
    }
    function open() { fileDialog.open() }
    function fileChosen(url) {
        allActivityModel.saveUdxf(initials(operatorName), String(url))
    }

    // An export that wrote nothing is told on the status line with why.
    Connections {
        target: allActivityModel
        function onUdxfSaveFailed(fileName, reason) {
            var url = String(fileName)
            var shown = url.indexOf("file://") === 0 ? decodeURIComponent(url.substring(7)) : url
            show_status("The activity log was not exported to " + shown + ": " + reason + ".")
        }
    }

    FileDialogs.FileDialog {
        id: fileDialog
        objectName: "logFileDialog"
        title: "Save To Log File"
        selectExisting: false
        folder: shortcuts.home
        defaultSuffix: "txt"
        nameFilters: ["Activity log files (*.txt)", "All files (*)"]
        onAccepted: saver.fileChosen(fileUrl)
    }
}
