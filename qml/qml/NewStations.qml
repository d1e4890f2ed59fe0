import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// Stations heard calling that are not in the directory yet; one can be
// added as a contact, which takes it off this list.
Item {
    id: newStations

    // The station being added as a contact.
    property string pendingAddress: ""

    function addAsContact(address, network) {
        pendingAddress = address
        contactForm.openNew(address, network)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 2
        TextField {
            objectName: "searchField"
            placeholderText: "Search"
            Layout.fillWidth: true
            onTextChanged: newStationsModel.setFilterMatch(text)
        }
        ListView {
            id: list
            objectName: "newStationsList"
            clip: true
            model: newStationsModel
            Layout.fillWidth: true
            Layout.fillHeight: true
            delegate: ActivityRow {
                objectName: "stationRow" + index
                iconSource: "qrc:/contacts_grey.svg"
                callText: address
                frequency: model.frequency
                family: selcall_type
                ber: model.ber
                sinad: model.sinad
                timestamp: model.timestamp
                network: network_name
                message: model.message
                onClicked: newStations.addAsContact(address, network_name)
                onDeleteRequested: newStationsModel.deleteEvent(model.timestamp)
            }
        }
    }

    ContactForm {
        id: contactForm
        objectName: "contactForm"
        onStored: newStationsModel.deleteEvent(newStations.pendingAddress)
    }
}
