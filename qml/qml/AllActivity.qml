import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// Every call, message and sounding heard, newest first: a search (words
// such as "relay" or "group", or any text), an age limit and an LQA order.
Item {
    id: allActivity

    function applySearch() {
        if (newerBox.checked)
            allActivityModel.setFilterMatch(searchField.text, minutesBox.value)
        else
            allActivityModel.setFilterMatch(searchField.text)
    }
    function callText(callsign, selcall, destCallsign, destSelcall) {
        var from = callsign !== "--" && callsign !== "" ? callsign : selcall
        var to = destCallsign !== "--" && destCallsign !== "" ? destCallsign : destSelcall
        return to !== "--" && to !== "" ? from + " to " + to : from
    }
    function iconFor(destCallsign, destSelcall, messageType, category) {
        if (messageType === 7 || messageType === 8)
            return "qrc:/location-arrow.svg"
        if (messageType >= 116)
            return "qrc:/comment_dark.svg"
        if ((destCallsign === "--" || destCallsign === "") && (destSelcall === "--" || destSelcall === ""))
            return "qrc:/signal_dark.svg"
        if (category > 0 || isGroupFun(destCallsign) || isGroupFun(destSelcall))
            return "qrc:/th_grey.svg"
        return "qrc:/call_dark.svg"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 2
        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: searchField
                objectName: "searchField"
                placeholderText: "Search"
                Layout.fillWidth: true
                onTextChanged: allActivity.applySearch()
            }
            CheckBox {
                id: newerBox
                objectName: "newerBox"
                text: "Newer Than (mins)"
                onToggled: allActivity.applySearch()
            }
            SpinBox {
                id: minutesBox
                objectName: "minutesBox"
                from: 60
                to: 1440
                stepSize: 60
                value: 1440
                editable: true
                onValueModified: if (newerBox.checked) allActivity.applySearch()
            }
            CheckBox {
                objectName: "lqaSortBox"
                text: "Sort By LQA"
                onToggled: {
                    if (checked)
                        allActivityModel.setSortBerDescending()
                    else
                        allActivityModel.setSortTimeDescending()
                }
            }
        }
        ListView {
            id: list
            objectName: "activityList"
            clip: true
            model: allActivityModel
            Layout.fillWidth: true
            Layout.fillHeight: true
            delegate: ActivityRow {
                objectName: "activityRow" + index
                iconSource: allActivity.iconFor(dest_callsign, dest_selcall, message_type, category)
                callText: allActivity.callText(callsign, selcall, dest_callsign, dest_selcall)
                frequency: model.frequency
                family: selcall_type
                ber: model.ber
                sinad: model.sinad
                source: source_addr
                timestamp: model.timestamp
                network: network_name
                message: model.message
                onClicked: allActivityModel.updateStatus(1, model.timestamp)
                onDeleteRequested: allActivityModel.deleteEvent(model.timestamp)
            }
        }
    }
}
