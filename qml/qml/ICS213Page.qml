import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// A page holding the ICS-213 form and its send button: the composer sends
// a new form, the reader shows a received one and sends it back with a
// reply. The form goes as an AQC-ALE data message over the link that is up.
Page {
    id: page
    // Fixed, so the page's size does not hang on the scrolled form's.
    implicitWidth: 640
    implicitHeight: 580

    property string pageTitle: ""
    property string firstCaption: "Send"
    property string progressText: "Sending blocks..."
    property bool hasBack: false
    property alias form: form
    // "Abort" while the page's form is being sent.
    property alias sendCaption: sendButton.text

    function send() {
        if (sendButton.text !== firstCaption) {
            backend_stub.tx_abort()
            sendButton.text = firstCaption
            return
        }
        var text = form.formText()
        console.log("will send: " + text)
        backend_stub.send_aqc_call(inCallWith, text, selectedCallNetwork, [currentChannel], false, false,
                                   false, true)
        sendButton.text = "Abort"
        selcall_indicator_flash()
        main_window.tx_transfer_dialog.text = progressText
        main_window.tx_transfer_dialog.open()
    }

    Connections {
        target: backend_stub
        function onDtmMessageAbort() { sendButton.text = page.firstCaption }
        function onMessageAbort() { sendButton.text = page.firstCaption }
        function onDtmMessageSent() { sendButton.text = page.firstCaption }
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "formsBackButton"
                visible: page.hasBack
                text: "Forms"
                onClicked: page.StackView.view.pop()
            }
            Label {
                text: page.pageTitle
                font.bold: true
                leftPadding: 8
                Layout.fillWidth: true
            }
            ToolButton {
                id: sendButton
                objectName: "formSendButton"
                text: page.firstCaption
                // A transmission under way can always be stopped.
                enabled: isAqcLinked || text !== page.firstCaption
                onClicked: page.send()
            }
        }
    }

    ScrollView {
        anchors.fill: parent
        anchors.margins: 6
        clip: true
        contentWidth: availableWidth
        ICS213Form { id: form; objectName: "ics213Form"; width: page.width - 12 }
    }
}
