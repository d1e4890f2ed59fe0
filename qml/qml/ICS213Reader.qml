import QtQuick 2.12

// A received ICS-213 form, shown in its fields and sent back with a reply.
ICS213Page {
    id: reader
    objectName: "ics213Reader"
    property string data: ""
    pageTitle: "ICS Form Reader"
    firstCaption: "Reply"
    progressText: "Starting transmission..."
    hasBack: true
    Component.onCompleted: {
        console.log("parse the data and fill in the form")
        form.fill(data)
    }
}
