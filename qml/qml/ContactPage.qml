import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The directory: the contacts list with its search and sort, the contact
// form, and the handlers that record every received call in the activity
// log and announce received messages and positions.
Page {
    id: contactPage
    objectName: "contactPage"
    background: Rectangle { color: backgroundColor }

    function isOwnAddress(address) {
        return aleSelfAddrs.indexOf(address) >= 0 || address === myAddr || address === myAddr6
    }
    function khzText(hz) {
        return (Number(hz) / 1000).toFixed(1).replace(/\.0$/, "") + " kHz"
    }
    function utcText(seconds) {
        var d = new Date(seconds * 1000)
        return pad2(d.getUTCHours()) + ":" + pad2(d.getUTCMinutes()) + ":" + pad2(d.getUTCSeconds())
                + " UTC"
    }
    // At most three lines of a received text.
    function firstLines(text, count) {
        return String(text).split("\n").slice(0, count).join("\n")
    }

    // A call record from the engine (see the receive side): the sender and
    // destination are the call signs for ALE and AQC-ALE (family above 4),
    // the selective-call numbers otherwise.
    function logReceived(r) {
        var family = Number(r[4])
        var sender = String(family > 4 ? r[0] : r[1])
        var destination = String(family > 4 ? r[2] : r[3])
        if (sender === "" || destination === "")
            return
        var destCallsign = String(r[2]) === "" ? "--" : String(r[2])
        if (destCallsign === "--" && aleSelfAddrs.indexOf(sender) >= 0 && !recentsViewLogMySoundings)
            return
        var ground = family === 7 || family === 8
        var message = String(r[12])
        var source = r.length > 15 && String(r[15]) !== "" ? String(r[15]) : "local"
        allActivityModel.newEvent(ground ? "GROUND" : sender, String(r[1]), destCallsign,
                                  String(r[3]), family, Number(r[7]), Number(r[8]), Number(r[10]),
                                  String(r[13]), String(r[14]), Number(r[5]),
                                  ground ? family : Number(r[11]), 1,
                                  message === "" ? "--" : message, Number(r[6]),
                                  isOwnAddress(sender) && destination !== "", source)
        allActivityModel.deleteEventsOlderThan(callHistoryCount)
        // A contact heard on ALE or AQC-ALE: its link quality as the store
        // now ranks it (selective calls carry no measurement).
        if (family === 5 || family === 6)
            main_window.events.askContactLqa(sender, Number(r[6]))
    }

    function messageArrived(r, groupSize, groupName) {
        var text = String(r[12])
        if (text.indexOf("ICS213;") === 0) {
            rxTransferDialog.close()
            formReceivedDialog.formText = text
            formReceivedDialog.open()
            showReceivedForm(text)
            return
        }
        var family = Number(r[4])
        var sender = String(family > 4 ? r[0] : r[1])
        var network = String(r[14])
        var contact = contactOf(sender)
        convModel.newMessage(sender, "Me", text, 1, contact.name, network)
        convModel.deleteEventsOlderThan(messageHistoryCount)
        convModelIndex.setFilterMatch("")

        msg_dialog.title = groupSize > 0 && groupName !== "" ? "Message to " + groupName
                                                           : "Message Received"
        msg_dialog.lines = [sender + " / " + khzText(r[10]), firstLines(text, 3), utcText(Number(r[6]))]
        msg_dialog.callsign = String(r[0])
        msg_dialog.selcall = String(r[1])
        msg_dialog.network = network
        msg_dialog.groupSize = groupSize
        msg_dialog.emergency = false
        msg_dialog.flashing = true
        msg_dialog.open()
        selectiveMsgAlertTimer.start()
        messageReceivedTimer.start()
        if (family === 4)
            messageAnswerTimer.start()
    }

    function mapUrl(lat, lon) {
        return "https://www.openstreetmap.org/?mlat=" + lat.toFixed(6) + "&mlon=" + lon.toFixed(6)
                + "#map=12/" + lat.toFixed(6) + "/" + lon.toFixed(6)
    }
    function positionArrived(from, lat, lon, emergency) {
        from_location_lat = lat
        from_location_lon = lon
        from_location_selcall = from
        var contact = contactOf(from)
        from_location_callsign = contact.name
        positionDialog.avatar = contact.avatar
        positionDialog.sender = contact.found ? contact.name + " (" + from + ")" : from
        positionDialog.position = "Lat " + lat.toFixed(6) + "  Lon " + lon.toFixed(6)
        positionDialog.mapUrl = isFinite(lat) && isFinite(lon) ? mapUrl(lat, lon) : ""
        positionDialog.emergency = emergency
        positionDialog.flashing = true
        positionDialog.open()
        if (emergency)
            emergencyMsgAlertTimer.start()
        else
            selectiveMsgAlertTimer.start()
    }

    Connections {
        target: backend_stub
        function onMessageReceived(varlist) { contactPage.logReceived(varlist) }
        function onInboundMsg(varlist, groupSize, groupName) {
            contactPage.messageArrived(varlist, groupSize, groupName)
        }
        function onLocationMessage(toAddr, fromAddr, lat, lon) {
            contactPage.positionArrived(fromAddr, lat, lon, false)
        }
        function onEmergencyLocationMessage(toAddr, fromAddr, lat, lon) {
            contactPage.positionArrived(fromAddr, lat, lon, true)
        }
        function onLocationMessageError(toAddr, fromAddr, errormsg) {
            positionErrorDialog.lines = [fromAddr, errormsg]
            positionErrorDialog.open()
        }
    }

    // The list shows last-heard and link-quality figures that age.
    Timer {
        objectName: "contactRefreshTimer"
        interval: 60000
        running: true
        repeat: true
        onTriggered: contactModel.refresh()
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            Label {
                text: "Directory"
                font.bold: true
                leftPadding: 10
                Layout.fillWidth: true
            }
            ComboBox {
                id: sortBox
                objectName: "sortBox"
                model: ["Name", "LQA", "Last Heard"]
                onActivated: contactPage.sortBy(index)
            }
            ToolButton {
                objectName: "addContactButton"
                text: "Add"
                onClicked: contactForm.openNew("", "")
            }
        }
    }

    function sortBy(index) {
        if (index === 1)
            contactModel.setSortLqaDescending()
        else if (index === 2)
            contactModel.setSortByLastHeard()
        else
            contactModel.setSortNameAscending()
    }
    function editContact(name) {
        var c = contactModel.findContactByName(name)
        if (!c || c.length === 0)
            return
        // Record order: addresses, name, title, state, country, grid, gpsloc,
        // rig, power, antenna, notes, avatar, types, networks, aqc.
        contactForm.openEdit({ "addresses": c[0], "name": c[1], "title": c[2], "state": c[3],
                               "country": c[4], "grid": c[5], "gpsloc": c[6], "rig": c[7],
                               "power": c[8], "antenna": c[9], "notes": c[10], "avatar": c[11],
                               "networks": c[13], "aqc": Number(c[14]) !== 0 })
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 2
        TextField {
            objectName: "searchField"
            placeholderText: "Search"
            Layout.fillWidth: true
            onTextChanged: contactModel.setFilterMatch(text)
        }
        ListView {
            id: list
            objectName: "contactList"
            clip: true
            model: contactModel
            Layout.fillWidth: true
            Layout.fillHeight: true
            delegate: SwipeDelegate {
                id: contactRow
                objectName: "contactRow" + index
                width: list.width
                contentItem: RowLayout {
                    Image {
                        source: avatar !== "" && avatar !== "--" ? avatar : "qrc:/contacts_grey.svg"
                        sourceSize.width: 32
                        sourceSize.height: 32
                        Layout.preferredWidth: 32
                        Layout.preferredHeight: 32
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Label {
                            objectName: "contactName"
                            text: model.name
                            textFormat: Text.PlainText
                            font.bold: true
                            color: foregroundColor
                        }
                        Label {
                            text: addresses + "   " + networks
                            textFormat: Text.PlainText
                            color: foregroundColor2
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                    Label {
                        objectName: "contactLqa"
                        text: lqaFormat(model.ber === undefined ? 31 : model.ber,
                                        model.sinad === undefined ? 31 : model.sinad)
                        textFormat: Text.PlainText
                        color: foregroundColor2
                    }
                }
                swipe.right: Button {
                    objectName: "deleteButton"
                    text: "Delete"
                    height: contactRow.height
                    anchors.right: parent.right
                    onClicked: contactModel.deleteContact(model.name)
                }
                onClicked: contactPage.editContact(model.name)
            }
        }
    }

    ContactForm { id: contactForm; objectName: "contactForm" }
}
