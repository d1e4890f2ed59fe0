import QtQuick 2.12

// A new ICS-213 form for the station linked by AQC-ALE.
ICS213Page {
    objectName: "ics213Composer"
    pageTitle: "ICS Form Composer"
    firstCaption: "Send"
    progressText: "Sending blocks..."
}
