import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import "message_request.js" as Requests

// The common part of the channel drawers: the channels of one network for
// one station, each with its link quality from the LQA store (the rows of
// the window's channelSelectModel), optionally "AUTO" first. Choosing a
// row either sends the message the operator typed (isForMessage) or hands
// the channel to the opener. The drawer closes only by a choice or by
// cancel(), which an opener may override (the messaging page aborts).
Drawer {
    id: drawer

    property string title: "Select Channel"
    property string network: selectedCallNetwork
    property string address: selectedCallAddress
    property bool showAuto: false
    // Opened to send selectedCallMessage (the drawer sends and records it).
    property bool isForMessage: false
    // Whether a call carrying a message should link.
    property bool linkOption: false
    // Text of an extra header button ("" hides it).
    property string extraAction: ""
    property bool testable: false
    property alias list: channelList

    signal channelChosen(string channel)
    signal extraActionClicked()
    signal testRequested(string channel, real frequency, string route)

    edge: Qt.RightEdge
    width: parent ? Math.min(parent.width, 520) : 480
    height: parent ? parent.height : 480
    interactive: false
    // Escape cancels like the Cancel button, so an opener's cancel() runs.
    closePolicy: Popup.NoAutoClose
    modal: true
    Shortcut {
        objectName: "escapeShortcut"
        sequence: StandardKey.Cancel
        enabled: drawer.opened
        onActivated: drawer.cancel()
    }

    function cancel() {
        close()
    }

    // Fills the list with the network's stored channels (no link quality
    // yet) and asks the LQA store for the station's ranking, which replaces
    // the rows when it arrives.
    function load() {
        channelSelectModel.clear()
        var names = Requests.channelsOfNetwork(network)
        var freqs = []
        for (var i = 0; i < names.length; i++) {
            var c = Requests.channelByName(names[i])
            if (c === null)
                continue
            channelSelectModel.append({ name: c.name, frequency: c.frequency, ber: 31, sinad: 31,
                                        mode: c.mode, state: "listen", type: "", selected: false,
                                        source: "" })
            freqs.push(c.frequency)
        }
        if (freqs.length > 0 && address !== "" && address !== "None")
            main_window.events.askDrawerLqa(freqs, address)
    }

    function resetChanSelectStates() {
        for (var r = 0; r < channelSelectModel.count; r++) {
            channelSelectModel.setProperty(r, "state", "listen")
            channelSelectModel.setProperty(r, "selected", false)
        }
    }

    // Asks the LQA store again for one channel (after a channel test).
    function reloadSelectedLqaFreq(frequency) {
        if (address !== "" && address !== "None")
            main_window.events.askDrawerLqa([frequency], address)
    }

    function sendMessageOn(channel) {
        var text = selectedCallMessage
        Requests.requestMessage(selectedCallType, selectedCallAddress, text, selectedCallNetwork,
                                [channel], linkOption)
        convModel.newMessage("Me", selectedCallAddress, text, 0, selectedCallName, selectedCallNetwork)
        convModel.deleteEventsOlderThan(messageHistoryCount)
        convModelIndex.setFilterMatch("")
    }

    // source: the remote site the row was heard through ("" or "local" for
    // the own radio); AUTO leaves the route to the link controller.
    function choose(channel, source) {
        selectedCallChannel = channel
        selectedCallRoute = channel === "AUTO" ? "local" : Requests.routeOfSource(source)
        if (isForMessage)
            sendMessageOn(channel)
        close()
        channelChosen(channel)
    }

    onAboutToShow: load()

    background: Rectangle { color: backgroundColor2 }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ToolBar {
            Layout.fillWidth: true
            background: Rectangle { color: product_color }
            RowLayout {
                anchors.fill: parent
                ToolButton {
                    objectName: "cancelButton"
                    text: "Cancel"
                    onClicked: drawer.cancel()
                }
                Label {
                    objectName: "drawerTitle"
                    text: drawer.title
                    color: foregroundColor
                    font.pixelSize: 16
                    elide: Text.ElideRight
                    horizontalAlignment: Qt.AlignHCenter
                    Layout.fillWidth: true
                }
                ToolButton {
                    objectName: "extraActionButton"
                    visible: drawer.extraAction !== ""
                    text: drawer.extraAction
                    onClicked: drawer.extraActionClicked()
                }
            }
        }
        Label {
            objectName: "stationLine"
            visible: drawer.address !== "" && drawer.address !== "None"
            text: (selectedCallName !== "None" && selectedCallName !== "--" && selectedCallName !== ""
                   ? selectedCallName + " / " : "") + drawer.address + " on " + drawer.network
            textFormat: Text.PlainText
            color: foregroundColor2
            padding: 6
            Layout.fillWidth: true
        }
        ItemDelegate {
            objectName: "autoRow"
            visible: drawer.showAuto
            Layout.fillWidth: true
            text: "AUTO"
            font.bold: true
            ToolTip.visible: hovered
            ToolTip.delay: 1000
            ToolTip.text: "Let the link controller choose the best channel"
            onClicked: drawer.choose("AUTO")
        }
        Label {
            objectName: "emptyNote"
            visible: channelSelectModel.count === 0
            text: "No channels on network " + drawer.network
            textFormat: Text.PlainText
            color: foregroundColor2
            padding: 12
        }
        ListView {
            id: channelList
            objectName: "channelList"
            clip: true
            model: channelSelectModel
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                id: row
                objectName: "channelRow" + index
                width: channelList.width
                highlighted: model.selected === true
                onClicked: drawer.choose(String(model.name), String(model.source))
                contentItem: RowLayout {
                    spacing: 10
                    Image {
                        source: app_dark_mode ? select_meter_dark(Number(model.ber), Number(model.sinad))
                                              : select_meter_light(Number(model.ber), Number(model.sinad))
                        sourceSize.width: 24
                        sourceSize.height: 24
                        fillMode: Image.PreserveAspectFit
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                    }
                    ColumnLayout {
                        spacing: 0
                        Layout.fillWidth: true
                        Label {
                            text: String(model.name)
                            textFormat: Text.PlainText
                            font.bold: true
                            color: foregroundColor
                        }
                        Label {
                            text: Requests.khzText(model.frequency) + "  " + String(model.mode)
                            textFormat: Text.PlainText
                            font.family: "B612 Mono"
                            color: foregroundColor2
                        }
                    }
                    ColumnLayout {
                        spacing: 0
                        Layout.minimumWidth: 170
                        Layout.maximumWidth: 170
                        Label {
                            objectName: "lqaText"
                            text: lqaFormat(Number(model.ber), Number(model.sinad))
                            color: foregroundColor
                        }
                        Label {
                            text: sinadFormat(Number(model.sinad))
                                  + (model.source !== "" && model.source !== "local" ? "  via " + model.source : "")
                            textFormat: Text.PlainText
                            color: foregroundColor2
                            font.pixelSize: 11
                        }
                    }
                    Label {
                        visible: model.state !== "listen"
                        text: String(model.state).toUpperCase()
                        color: "#F44336"
                    }
                    ToolButton {
                        objectName: "testButton"
                        visible: drawer.testable
                        enabled: model.state === "listen" && transmit_enabled
                        text: "Test"
                        ToolTip.visible: hovered
                        ToolTip.text: "Poll the station on this channel to measure its link quality"
                        onClicked: {
                            channelSelectModel.setProperty(index, "state", "testing")
                            channelSelectModel.setProperty(index, "selected", true)
                            drawer.testRequested(String(model.name), Number(model.frequency),
                                                Requests.routeOfSource(String(model.source)))
                        }
                    }
                }
            }
        }
    }
}
