import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import QtQuick.LocalStorage 2.0
import com.tevok.keys 1.0
import "message_request.js" as Requests

// The messaging page: the conversations on the left, the messages of the
// chosen one on the right with the compose row. Sending is a call with
// text: an AQC-ALE call with a DTM message, an ALE call with a message or
// a selective-call page, by the network's type. Link events mark the
// newest own message delivered, failed or being resent. "Test" polls the
// conversation's station on every channel of its network (a channel test).
Item {
    id: page

    property string address: "None"
    property string network: "None"
    property int selcall_type: 4
    property string operatorName: "--"
    property string operatorTitle: "--"
    property string operatorAvatar: "--"
    property bool linkOption: false
    property string titleText: ""
    property bool isEmergency: false
    property bool isEmcomm: false
    property bool isCq: false
    property bool isQst: false
    property bool isGroup: false
    property bool isAllCall: false
    property bool isAnyCall: false
    property bool isNetCall: false
    property bool editEntries: false
    property alias convNetworkAddressSelectDrawer: networkAddressDrawer
    property bool distinctReady: false
    // Opens a link of a received message (tests replace it).
    property var openUrl: function(url) { Qt.openUrlExternally(url) }

    readonly property int maxLength: selcall_type === 5 ? 2000
                                     : (selcall_type === 6 || selcall_type === 7 ? 90 : 32)
    readonly property bool mixedCase: selcall_type === 5 || selcall_type === 7
    // Letters, digits, white space and the punctuation the waveforms
    // carry; AQC-ALE and QUENDAR also < > _ | { } ~.
    readonly property var allowedText: mixedCase
        ? /^[A-Za-z0-9\s\\'":;\-+=\[\]()!@#$%^&*.,\/?<>_|{}~]*$/
        : /^[A-Za-z0-9\s\\'":;\-+=\[\]()!@#$%^&*.,\/?]*$/

    function type_name(type) {
        if (type < 5) return " (CCIR-493-4)"
        if (type === 5) return " (AQC)"
        if (type === 6) return " (ALE)"
        return " (QUENDAR)"
    }
    function titleName() {
        if (titleText === "" || titleText === "None")
            return ""
        if (operatorName !== "--" && operatorName !== "")
            return operatorName + ", " + network + ", " + titleText + " " + type_name(selcall_type)
        return titleText + " " + type_name(selcall_type)
    }

    function configDbHandle() {
        return LocalStorage.openDatabaseSync(getConfigDatabaseName(), "1.0",
                                             "Config Database for Sorvane Messenger", 1000000)
    }
    function loadLinkOption() {
        var db = configDbHandle()
        var value
        db.transaction(function(tx) {
            tx.executeSql("CREATE TABLE IF NOT EXISTS SorvaneMessengerConfig(config_name TEXT UNIQUE, config_value INTEGER)")
            tx.executeSql("INSERT OR IGNORE INTO SorvaneMessengerConfig VALUES(?, ?)", ["allcallLinkOption", 0])
            var rs = tx.executeSql("SELECT * FROM SorvaneMessengerConfig WHERE config_name = ?", ["allcallLinkOption"])
            if (rs.rows.length > 0)
                value = rs.rows.item(0).config_value
        })
        linkOption = value === true || value === 1 || value === "1" || value === "true"
    }
    function toggleLinkOption() {
        linkOption = !linkOption
        console.log("setting link option in db to " + linkOption)
        configDbHandle().transaction(function(tx) {
            tx.executeSql("REPLACE INTO SorvaneMessengerConfig VALUES(?, ?)",
                          ["allcallLinkOption", linkOption ? 1 : 0])
        })
    }

    // ---- the compose row ----
    function composeIdle() {
        sendButton.text = "Send"
        sendButton.enabled = false
        messageField.enabled = true
        messageField.placeholderText = "COMPOSE MESSAGE"
    }
    function composeBusy(placeholder) {
        messageField.text = ""
        messageField.enabled = false
        messageField.placeholderText = placeholder
        sendButton.text = "Abort"
        sendButton.enabled = true
    }
    function indicatorsOff() {
        selcall_indicator_flash_done()
        aqc_link_indicator_flash_cont_off()
    }
    function markNewest(status) { convModel.updateStatus(status, "Me") }

    function classify() {
        isEmergency = isEmcomm = isCq = isQst = isGroup = isAllCall = isAnyCall = isNetCall = false
        if (selcall_type < 5) {
            if (address === "0000") { isEmergency = true; titleText = "EMERGENCY" }
            else if (address === "9990") { isEmcomm = true; titleText = "EMCOMM" }
            else if (address === "9970") { isCq = true; titleText = "CQ" }
            else if (address === "9980") { isQst = true; titleText = "QST" }
            else if (address.length > 0 && address.charAt(address.length - 1) === "0") {
                isGroup = true
                titleText = "GROUP " + address
            } else {
                titleText = address
            }
        } else {
            isAllCall = address === "ALLCALL"
            isAnyCall = address === "ANYCALL"
            isNetCall = aleNetAddresses.indexOf(address) >= 0
            isGroup = isAllCall || isAnyCall || isNetCall
            titleText = address
        }
    }

    function init() {
        if (!distinctReady) {
            convModelIndex.setDistinct(true)
            convModelIndex.setFilterMatch("")
            distinctReady = true
        }
        if (conversationList.currentIndex < 0 && conversationList.count > 1)
            conversationList.currentIndex = 1
        if (address === "None") {
            var entry = conversationList.currentItem
            if (entry) {
                address = entry.station
                selectedCallAddress = address
                network = entry.networkName
                selectedCallNetwork = network
                operatorName = entry.contactName
                var n = networkNames.indexOf(network)
                if (n < 0) {
                    console.log("ERROR: invalid network name: " + network)
                    return
                }
                selcall_type = Number(networkTypes[n])
                selectedCallType = selcall_type
                var contact = contactModel.findContact(address)
                if (contact && contact.length > 0) {
                    operatorName = contact[1]
                    operatorTitle = contact[2]
                    operatorAvatar = contact[11] !== "" ? contact[11] : "--"
                } else {
                    operatorName = "--"
                    operatorTitle = "--"
                    operatorAvatar = isGroupFun(address) ? "qrc:/Net_Icon_Gray_1.svg" : "qrc:/contacts_grey.svg"
                }
            }
        } else {
            conversationList.currentIndex = -1
        }
        dest_selcall_type = selcall_type
        inConversationType = selcall_type
        inConversationWith = address
        isInConversation = true
        stop_alerts()
        classify()
        convModel.setNetwork(network)
        if (isGroup)
            convModel.setRecipientGroup(address)
        else
            convModel.setRecipient(address)
        messageField.text = ""
        composeIdle()
        focusTimer.restart()
    }

    // The compose row while a message is on its way.
    function sending() {
        composeBusy("SENDING MESSAGE....")
        sendingCall = true
        if (selcall_type < 5)
            selcall_indicator_flash()
        else
            aqc_link_indicator_flash_cont()
    }

    function doSend() {
        messageAnswerTimer.stop()
        var text = selcall_type === 5 ? messageField.text : messageField.text.toUpperCase()
        var channels = null
        var link = true
        if (isLinked) {
            channels = [currentChannel]
        } else if (selectedCallChannel !== "None") {
            channels = [selectedCallChannel]
            link = linkOption
        }
        if (channels !== null) {
            Requests.requestMessage(selcall_type, address, text, network, channels, link)
            sending()
            convModel.newMessage("Me", address, text, 0, operatorName, network)
            convModel.deleteEventsOlderThan(messageHistoryCount)
            convModelIndex.setFilterMatch("")
            return
        }
        // The drawer sends to the conversation shown here.
        selectedCallMessage = text
        selectedCallType = selcall_type
        selectedCallAddress = address
        selectedCallName = operatorName
        selectedCallNetwork = network
        composeBusy("PLEASE WAIT...")
        var net = aleNetAddresses.indexOf(selectedCallAddress)
        if (net >= 0) {
            selectedCallNetwork = aleNetNetworks[net]
            network = selectedCallNetwork
            manualDrawer.linkOption = linkOption
            manualDrawer.open()
        } else if (selectedCallAddress === "ALLCALL") {
            manualDrawer.linkOption = linkOption
            manualDrawer.open()
        } else if (selectedCallAddress === "ANYCALL") {
            manualDrawer.open()
        } else {
            channelDrawer.linkOption = linkOption
            channelDrawer.open()
        }
    }

    // Inside a link the other station is told with the link's hang-up;
    // the engine drops the link on an abort either way.
    function abort() {
        backend_stub.tx_abort()
        hangup_call()
        sendButton.text = "Send"
        sendButton.enabled = false
        messageField.enabled = true
        messageField.placeholderText = "COMPOSE MESSAGE"
    }

    function handleKeys(event) {
        if (event.key === Qt.Key_Eject) {
            messageWindow.close()
            event.accepted = true
        } else if ((event.modifiers & Qt.ControlModifier) && event.key === Qt.Key_K) {
            palette.open("message")
            event.accepted = true
        } else if (!palette.visible && (event.key === Qt.Key_Up || event.key === Qt.Key_Down)) {
            selectEntry(conversationList.currentIndex + (event.key === Qt.Key_Up ? -1 : 1))
            event.accepted = true
        }
    }
    function selectEntry(index) {
        if (index < 0 || index >= conversationList.count)
            return
        conversationList.currentIndex = index
        address = "None"
        network = "None"
        init()
    }
    // The entry's menu (right click): "Delete".
    function openEntryMenu(index, station, networkName) {
        entryMenu.entryIndex = index
        entryMenu.station = station
        entryMenu.networkName = networkName
        entryMenu.popup()
    }
    function deleteEntry(index, station, networkName) {
        var wasSelected = index === conversationList.currentIndex
        convModelIndex.deleteConversation(station, networkName)
        convModelIndex.setFilterMatch("")
        conversationList.forceLayout()
        if (conversationList.count === 0) {
            address = "None"
            network = "None"
            operatorName = operatorTitle = operatorAvatar = "--"
            titleText = ""
        } else if (wasSelected) {
            conversationList.currentIndex = 0
            address = "None"
            init()
        }
    }

    // A received text as plain text, with its web addresses made links.
    function linkified(text) {
        var escaped = String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                                  .replace(/"/g, "&quot;").replace(/\n/g, "<br>")
        return escaped.replace(/https?:\/\/[^\s<&]+/g, function(url) {
            return "<a href=\"" + url + "\">" + url + "</a>"
        })
    }
    // A message's time as the conversation model stores it: UTC in ISO 8601
    // ("2026-12-15T07:53:10Z"); a number is taken as seconds since 1970.
    // Text that is neither is shown as it is.
    function shortTime(stamp) {
        var text = String(stamp)
        var d = /^[0-9]+$/.test(text) ? new Date(Number(text) * 1000) : new Date(text)
        if (isNaN(d.getTime()))
            return text
        return d.getUTCDate() + " " + monthShort(d) + " " + pad2(d.getUTCHours()) + ":" + pad2(d.getUTCMinutes())
    }

    Component.onCompleted: loadLinkOption()
    Keys.onPressed: handleKeys(event)
    // Also from the compose field, which takes Ctrl+K for its own editing.
    WindowShortcut {
        objectName: "paletteShortcut"
        sequence: "Ctrl+K"
        enabled: page.visible
        onActivated: palette.opened ? palette.close() : palette.open("message")
    }

    Timer {
        id: focusTimer
        interval: 1000
        onTriggered: messageField.forceActiveFocus()
    }

    Connections {
        target: backend_stub
        function onMessageAbort() { page.failed() }
        // Only a send of this page, still waiting, ends with the refusal.
        function onRequestRefused(reason, toAddress) {
            if (messageField.enabled || !Requests.refusedFor(page.address, toAddress))
                return
            page.failed()
            messageField.placeholderText = "NOT SENT: " + reason
        }
        function onDtmMessageAbort() { page.failed() }
        function onAqcLinked(frequency) { selcallFlashPeriodTimer.restart() }
        function onLinked(status, orderwire, names, freqs) { selcallFlashPeriodTimer.restart() }
        function onNotInLink(frequency) { selectedCallChannel = "None" }
        function onLinkFailed(failmsg) {
            isLinked = false
            isAqcLinked = false
            page.failed()
        }
        function onMessageAcked() {
            page.markNewest(1)
            page.composeIdle()
            isInConversation = true
            if (page.selcall_type !== 6)
                handshakeComplete = true
            sendingCall = false
            selcall_indicator_flash_done()
        }
        function onMessageResending() {
            sendButton.text = "Abort"
            sendButton.enabled = true
            page.markNewest(2)
            sendingCall = true
        }
        function onMessageSent() {
            if (page.selcall_type < 5) {
                page.markNewest(1)
                isInConversation = true
            } else if (!page.linkOption) {
                page.markNewest(1)
                page.composeIdle()
                page.indicatorsOff()
                isInConversation = false
            }
            sendingCall = false
            selcall_indicator_flash_done()
        }
    }
    function failed() {
        markNewest(-1)
        composeIdle()
        indicatorsOff()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Full screen has no window frame to close the messaging window with.
        ToolBar {
            objectName: "messagesHeader"
            visible: use_fullscreen
            Layout.fillWidth: true
            RowLayout {
                anchors.fill: parent
                ToolButton {
                    objectName: "messagesBackButton"
                    text: "Back"
                    ToolTip.text: "Go back"
                    ToolTip.visible: hovered
                    onClicked: messageWindow.close()
                }
                Label {
                    text: "Messages"
                    font.bold: true
                    horizontalAlignment: Qt.AlignHCenter
                    Layout.fillWidth: true
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // ---- conversations ----
            ColumnLayout {
                Layout.preferredWidth: 250
                Layout.fillHeight: true
                spacing: 0
                ToolBar {
                    Layout.fillWidth: true
                    RowLayout {
                        anchors.fill: parent
                        ToolButton {
                            objectName: "editButton"
                            text: page.editEntries ? "Done" : "Delete"
                            ToolTip.text: "Select and delete conversations"
                            ToolTip.visible: hovered
                            onClicked: page.editEntries = !page.editEntries
                        }
                        Label { text: "Conversations"; Layout.fillWidth: true; horizontalAlignment: Qt.AlignHCenter }
                        ToolButton {
                            objectName: "newButton"
                            text: "New"
                            ToolTip.text: "New Conversation"
                            ToolTip.visible: hovered
                            onClicked: palette.open("message")
                        }
                    }
                }
                TextField {
                    objectName: "conversationSearch"
                    placeholderText: "Search"
                    Layout.fillWidth: true
                    onTextChanged: {
                        convModelIndex.setFilterMatch(text)
                        if (conversationList.currentItem) {
                            page.address = conversationList.currentItem.station
                            page.init()
                        }
                    }
                }
                ListView {
                    id: conversationList
                    objectName: "conversationList"
                    clip: true
                    model: convModelIndex
                    currentIndex: -1
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    highlight: Rectangle { color: "#30808080" }
                    // In distinct mode the roles are shifted: author = station,
                    // recipient = time of the latest message, timestamp = name,
                    // message = network, status = the latest text.
                    delegate: SwipeDelegate {
                        id: entry
                        objectName: "conversation" + index
                        property string station: String(model.author)
                        property string networkName: String(model.message)
                        property string contactName: model.timestamp === undefined ? "--" : String(model.timestamp)
                        width: conversationList.width
                        contentItem: RowLayout {
                            Image {
                                source: contactModel.findAvatarLoc(entry.station)
                                sourceSize.width: 32
                                sourceSize.height: 32
                                Layout.preferredWidth: 32
                                Layout.preferredHeight: 32
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                Label {
                                    text: entry.station + " / " + entry.networkName
                                    textFormat: Text.PlainText
                                    font.bold: true
                                }
                                Label {
                                    text: String(model.status)
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                }
                            }
                            Label {
                                text: page.shortTime(model.recipient)
                                textFormat: Text.PlainText
                            }
                        }
                        property int entryIndex: index
                        swipe.right: deleteLabel
                        // Delete mode shows every entry's "Delete"; "Done" puts
                        // them away.
                        function followDeleteMode() {
                            if (page.editEntries)
                                swipe.open(SwipeDelegate.Right)
                            else
                                swipe.close()
                        }
                        Component.onCompleted: followDeleteMode()
                        Connections {
                            target: page
                            function onEditEntriesChanged() { entry.followDeleteMode() }
                        }
                        MouseArea {
                            objectName: "entryMenuArea"
                            anchors.fill: parent
                            acceptedButtons: Qt.RightButton
                            onClicked: page.openEntryMenu(index, entry.station, entry.networkName)
                        }
                        onPressed: backend_stub.operator_play(":/touch_tone_500hz.wav")
                        onClicked: {
                            conversationList.currentIndex = index
                            selectTimer.restart()
                        }
                    }
                }
            }

            // ---- messages ----
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0
                ToolBar {
                    Layout.fillWidth: true
                    RowLayout {
                        anchors.fill: parent
                        Label {
                            objectName: "conversationTitle"
                            text: page.titleName()
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        ToolButton {
                            objectName: "channelTestButton"
                            visible: page.canTestChannels
                            text: "Test"
                            ToolTip.text: "Test the channels to this station (updates the link quality)"
                            ToolTip.visible: hovered
                            onClicked: page.testChannels()
                        }
                        ToolButton {
                            id: linkOptionButton
                            objectName: "linkOptionButton"
                            visible: !isLinked && page.address !== "ANYCALL"
                            icon.source: page.linkOption ? "qrc:/link.svg" : ""
                            text: page.linkOption ? "Link" : "No link"
                            ToolTip.text: page.linkOption ? "Will link after message sent"
                                                          : "Will not link after message sent"
                            ToolTip.visible: hovered
                            onClicked: page.toggleLinkOption()
                        }
                    }
                }
                ListView {
                    id: messageList
                    objectName: "messageList"
                    clip: true
                    model: convModel
                    spacing: 12
                    verticalLayoutDirection: ListView.BottomToTop
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    delegate: Column {
                        id: bubble
                        objectName: "bubble" + index
                        readonly property bool own: model.author === "Me"
                        x: own ? messageList.width - width - 8 : 8
                        spacing: 2
                        Row {
                            spacing: 6
                            layoutDirection: bubble.own ? Qt.RightToLeft : Qt.LeftToRight
                            Image {
                                visible: !bubble.own
                                source: page.operatorAvatar !== "--" ? page.operatorAvatar : "qrc:/contacts_grey.svg"
                                sourceSize.width: 32
                                sourceSize.height: 32
                                onStatusChanged: if (status === Image.Error) source = "qrc:/contacts_grey.svg"
                            }
                            Image {
                                visible: bubble.own
                                sourceSize.width: 16
                                sourceSize.height: 16
                                source: model.status === 1 ? "qrc:/check-circle.svg"
                                      : model.status === 2 ? "qrc:/redo-circle.svg"
                                      : model.status < 0 ? "qrc:/times-circle.svg" : "qrc:/question-circle.svg"
                            }
                            Rectangle {
                                width: Math.min(bodyText.implicitWidth + 24, messageList.width * 0.7)
                                height: bodyText.implicitHeight + 24
                                radius: 8
                                color: bubble.own ? "#007aff" : product_color
                                Label {
                                    id: bodyText
                                    objectName: "bubbleText"
                                    anchors.fill: parent
                                    anchors.margins: 12
                                    text: page.linkified(model.message)
                                    textFormat: Text.StyledText
                                    wrapMode: Text.Wrap
                                    color: bubble.own ? "white" : textColor
                                    onLinkActivated: page.openUrl(link)
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    pressAndHoldInterval: 500
                                    acceptedButtons: Qt.LeftButton
                                    propagateComposedEvents: true
                                    onPressAndHold: page.askResend(bubble.own ? "Me" : page.address, model.message)
                                    onClicked: {
                                        var link = bodyText.linkAt(mouse.x - 12, mouse.y - 12)
                                        if (link !== "")
                                            page.openUrl(link)
                                    }
                                }
                            }
                        }
                        Label {
                            text: String(model.author) + "  " + page.shortTime(model.timestamp)
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    TextField {
                        id: messageField
                        objectName: "messageField"
                        placeholderText: "COMPOSE MESSAGE"
                        readOnly: selectedCallAddress === "" || selectedCallAddress === "None"
                        maximumLength: page.maxLength
                        font.capitalization: page.mixedCase ? Font.MixedCase : Font.AllUppercase
                        validator: RegExpValidator { regExp: page.allowedText }
                        Layout.fillWidth: true
                        onTextChanged: if (sendButton.text === "Send") sendButton.enabled = text.length > 0
                        Keys.onPressed: {
                            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                    && sendButton.text === "Send" && sendButton.enabled) {
                                page.doSend()
                                event.accepted = true
                            } else if ((event.modifiers & Qt.ControlModifier) && event.key === Qt.Key_K) {
                                palette.open("message")
                                event.accepted = true
                            }
                        }
                    }
                    Button {
                        id: sendButton
                        objectName: "sendButton"
                        text: "Send"
                        enabled: false
                        onClicked: text === "Send" ? page.doSend() : page.abort()
                    }
                }
            }
        }
    }

    // A channel test of the conversation's station: one station, on its
    // network, while nothing else is on the air.
    readonly property bool canTestChannels: address !== "None" && address !== "" && !isGroup
                                            && !isEmergency && !isEmcomm && !isCq && !isQst
                                            && networkNames.indexOf(network) >= 0
                                            && !isLinked && !callActivity && transmit_enabled
    function testChannels() {
        backend_stub.operator_play(":/touch_tone_500hz.wav")
        networkAddressDrawer.network = network
        networkAddressDrawer.open()
    }

    function askResend(who, text) {
        resendDialog.who = who
        resendDialog.message = String(text)
        resendDialog.open()
    }

    Timer {
        id: selectTimer
        interval: 50
        onTriggered: {
            page.address = "None"
            page.network = "None"
            page.init()
        }
    }

    AppDialog {
        id: resendDialog
        objectName: "resendDialog"
        property string who: ""
        property string message: ""
        title: "Resend message?"
        text: who + "\n" + message
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: {
            backend_stub.operator_play(":/touch_tone_500hz.wav")
            messageField.text = message
            sendButton.enabled = true
        }
        onRejected: backend_stub.operator_play(":/touch_tone_500hz.wav")
    }

    // An entry's "Delete" behind its swipe. Made in the page's context: a
    // delete mode entered while the list is being rebuilt opens entries
    // that are already on their way out.
    Component {
        id: deleteLabel
        Button {
            objectName: "entryDeleteButton"
            text: "Delete"
            height: parent ? parent.height : implicitHeight
            anchors.right: parent ? parent.right : undefined
            onClicked: page.deleteEntry(parent.entryIndex, parent.station, parent.networkName)
        }
    }

    Menu {
        id: entryMenu
        objectName: "conversationMenu"
        property int entryIndex: -1
        property string station: ""
        property string networkName: ""
        MenuItem {
            objectName: "conversationMenuDelete"
            text: "Delete"
            onTriggered: page.deleteEntry(entryMenu.entryIndex, entryMenu.station, entryMenu.networkName)
        }
    }

    CliBox {
        id: palette
        objectName: "conversationPalette"
        initialText: "Send message to?"
        anchors.centerIn: parent
    }
    ChannelSelectDrawer {
        id: channelDrawer
        objectName: "convChannelDrawer"
        isForMessage: true
        manselid: manualDrawer
        function cancel() {
            close()
            page.abort()
        }
        onChannelChosen: page.sending()
    }
    ManualChannelSelectDrawer {
        id: manualDrawer
        objectName: "convManualDrawer"
        isForMessage: true
        function cancel() {
            close()
            page.abort()
        }
        onChannelChosen: page.sending()
    }
    NetworkAddressSelectDrawer {
        id: networkAddressDrawer
        objectName: "convNetworkAddressDrawer"
        forMessageView: true
        testDialog: channelTestDialog
    }
    ChannelTestDialog { id: channelTestDialog; objectName: "convChannelTestDialog" }
}
