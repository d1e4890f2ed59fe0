import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// This station's own calls, in and out; an inbound call nobody answered is
// bold until its information page is opened.
Item {
    id: myCalls

    // A row is swiped open for deletion.
    property bool editMode: false

    signal callOpened(var call)

    function iconFor(inbound, messageType) {
        if (messageType === 116)
            return "qrc:/comment_dark.svg"
        return inbound ? "qrc:/call_dark.svg" : "qrc:/call_tx.svg"
    }
    function deleteCall(timestamp) {
        if (myCallsModel.getCount() === 1)
            editMode = false
        myCallsModel.deleteEvent(timestamp)
        missedCallsCount = myCallsModel.getMissedCount()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 2
        TextField {
            objectName: "searchField"
            placeholderText: "Search"
            Layout.fillWidth: true
            onTextChanged: myCallsModel.setFilterMatch(text)
        }
        ListView {
            id: list
            objectName: "myCallsList"
            clip: true
            model: myCallsModel
            Layout.fillWidth: true
            Layout.fillHeight: true
            delegate: ActivityRow {
                objectName: "callRow" + index
                iconSource: myCalls.iconFor(inbound, message_type)
                callText: name !== "--" && name !== "" ? name + " (" + address + ")" : address
                bold: inbound && status === 0
                frequency: model.frequency
                family: selcall_type
                ber: model.ber
                sinad: model.sinad
                timestamp: model.timestamp
                network: network_name
                message: model.message
                swipe.onOpened: myCalls.editMode = true
                onClicked: myCalls.callOpened({
                    "address": address, "name": name, "selcall_type": selcall_type,
                    "ber": model.ber, "sinad": model.sinad, "frequency": model.frequency,
                    "channel_name": channel_name, "network_name": network_name,
                    "category": category, "message_type": message_type, "status": status,
                    "message": model.message, "timestamp": model.timestamp, "inbound": inbound })
                onDeleteRequested: myCalls.deleteCall(model.timestamp)
            }
        }
    }
}
