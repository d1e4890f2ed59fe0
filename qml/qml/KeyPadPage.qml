import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import "." as Local
import "message_request.js" as Requests

// Direct calling by address: the network decides the call's dialect (ALE,
// AQC-ALE or one of the CCIR 493-4 dialects) and the kinds of call it
// offers; the address is typed or keyed in. Call checks everything first
// and sends nothing while anything is wrong, then places the call and
// opens the outgoing call page to follow it. An emergency call without a
// typed address goes to the station's stored emergency address.
Page {
    id: page
    objectName: "keyPadPage"

    property string address: ""
    property string message: ""
    property string channel: ""
    property string errorText: ""
    // Whether the shared channel drawer is open for this page.
    property bool choosingChannel: false

    readonly property string network: networkChoice.currentIndex >= 0
                                      && networkChoice.currentIndex < networkNames.length
                                      ? String(networkNames[networkChoice.currentIndex]) : ""
    readonly property int type: network === "" ? 6 : networkType(network)
    readonly property var kinds: Requests.callKindsFor(type)
    readonly property string kind: kindChoice.currentIndex >= 0 && kindChoice.currentIndex < kinds.length
                                   ? kinds[kindChoice.currentIndex].kind : "call"
    // The address the call goes to.
    readonly property string callAddress: kind === "emergency" && address === "" ? emergencyAddr : address
    // Host properties of the call button.
    readonly property bool callInProgress: main.callInProgress
    readonly property bool testInProgress: main.testInProgress

    background: Rectangle { color: backgroundColor }

    // The channel a new call goes out on: the link controller's choice on
    // ALE and AQC-ALE, the radio's channel when it is one of the network's,
    // else the network's first.
    function defaultChannel() {
        if (networkType(network) > 4)
            return "AUTO"
        var names = Requests.channelsOfNetwork(network)
        if (names.indexOf(currentChannel) >= 0)
            return currentChannel
        return names.length > 0 ? names[0] : ""
    }
    onNetworkChanged: {
        channel = defaultChannel()
        errorText = ""
    }
    // An address belongs to its dialect: a CCIR 493-4 number means nothing
    // on an ALE network, nor an ALE address on a CCIR 493-4 one.
    onTypeChanged: {
        kindChoice.currentIndex = 0
        if ((type > 4) !== (addressType > 4))
            setAddress("")
        addressType = type
    }
    // The dialect the address was typed for.
    property int addressType: 6

    // ALE addresses are upper case; CCIR 493-4 addresses digits only.
    function setAddress(text) {
        address = type > 4 ? text.toUpperCase() : text
        if (addressField.text !== address)
            addressField.text = address
        errorText = ""
    }

    function operatorPressed(key) {
        backend_stub.operator_play(clickSound)
        if (key === "C")
            call()
        else if (key === "\u232B")
            setAddress(address.substring(0, address.length - 1))
        else
            setAddress(address + key)
    }

    // What stops the call, or "".
    function problem() {
        if (network === "")
            return "Choose a network first."
        var p = Requests.addressProblem(type, callAddress)
        if (p !== "")
            return p
        if (!canCallOnThisNetwork(network))
            return "No primary address for this network. Please check Settings->ALE Self Addresses."
        if (!transmit_enabled)
            return "Transmit is not enabled!"
        if (channel === "")
            return "The network has no channel."
        return Requests.callProblem(kind, type, [channel], message)
    }

    function call() {
        var p = problem()
        errorText = p
        if (p !== "")
            return false
        var contact = main_window.contactOf(callAddress)
        return main_window.startCall(contact.name, network, callAddress, channel, type, kind, message)
    }

    function chooseChannel() {
        selectedCallNetwork = network
        selectedCallAddress = address
        selectedCallType = type
        choosingChannel = true
        callSelectDrawer.isForMessage = false
        callSelectDrawer.open()
    }
    Connections {
        target: callSelectDrawer
        function onChannelChosen(name) {
            if (page.choosingChannel)
                page.channel = name
            page.choosingChannel = false
        }
        function onClosed() { page.choosingChannel = false }
    }

    // The digit keys stand beside the form where the page is wide enough,
    // so that every form fits the window at its default size; a window made
    // smaller than the form scrolls it.
    readonly property bool keysBeside: width >= 520 && type < 5

    Flickable {
        id: flick
        objectName: "keyPadFlick"
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.implicitHeight + 2 * body.y
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: flick.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        GridLayout {
            id: body
            x: 12
            y: 12
            width: flick.width - 24
            columns: page.keysBeside ? 2 : 1
            columnSpacing: 16
            rowSpacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 8

                GridLayout {
                    columns: 2
                    columnSpacing: 8
                    Layout.fillWidth: true
                    Label { text: "NETWORK"; color: foregroundColor }
                    ComboBox {
                        id: networkChoice
                        objectName: "networkChoice"
                        Layout.fillWidth: true
                        model: networkNames
                    }
                    Label { text: "CALL"; color: foregroundColor }
                    ComboBox {
                        id: kindChoice
                        objectName: "kindChoice"
                        Layout.fillWidth: true
                        model: page.kinds
                        textRole: "label"
                    }
                    Label { text: "ADDRESS"; color: foregroundColor }
                    TextField {
                        id: addressField
                        objectName: "addressField"
                        Layout.fillWidth: true
                        placeholderText: page.kind === "emergency" ? page.callAddress
                                         : page.type > 4 ? "ALE ADDRESS" : "4 OR 6 DIGITS"
                        maximumLength: page.type > 4 ? 15 : 6
                        font.pixelSize: 20
                        onTextEdited: page.setAddress(text)
                        onAccepted: page.call()
                    }
                    Label { text: "MESSAGE"; color: foregroundColor; visible: page.kind === "page" }
                    // As long as the network's message may be, in the
                    // characters it carries.
                    TextField {
                        objectName: "messageField"
                        visible: page.kind === "page"
                        Layout.fillWidth: true
                        placeholderText: "MESSAGE"
                        maximumLength: Requests.messageLimit(page.type)
                        validator: RegExpValidator { regExp: Requests.messageCharacters(page.type) }
                        font.capitalization: page.type === 5 || page.type === 7 ? Font.MixedCase : Font.AllUppercase
                        onTextChanged: { page.message = text; page.errorText = "" }
                    }
                    Label { text: "CHANNEL"; color: foregroundColor }
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            objectName: "channelText"
                            text: page.channel === "" ? "NO CHANNEL" : page.channel
                            color: foregroundColor
                            Layout.fillWidth: true
                        }
                        ToolButton {
                            objectName: "channelButton"
                            text: "CHOOSE"
                            enabled: page.network !== ""
                            onClicked: page.chooseChannel()
                        }
                    }
                }

                Label {
                    objectName: "keypadError"
                    text: page.errorText
                    visible: text !== ""
                    color: "#F44336"
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter | Qt.AlignTop
                spacing: 8

                Grid {
                    Layout.alignment: Qt.AlignHCenter
                    columns: 3
                    spacing: 10
                    visible: page.type < 5
                    Repeater {
                        model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "", "0", "\u232B"]
                        Item {
                            width: 60
                            height: 48
                            Local.Button {
                                visible: modelData !== ""
                                operatorParent: page
                                height: 48
                                text: modelData
                                textcolor: foregroundColor
                            }
                        }
                    }
                }

                CallButtons {
                    host: page
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }
    }
}
