import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import "message_request.js" as Requests

// Moving an ALE link to one of its traffic channels: the operator picks a
// channel and a call inside the link commands the other station to follow
// (frequency select). Only an ALE link whose other station announced
// frequency select can move; otherwise the dialog says why and offers
// nothing.
Dialog {
    id: dialog
    objectName: "trafficDialog"
    title: "Traffic Channel"
    anchors.centerIn: parent
    modal: true
    standardButtons: Dialog.Cancel

    readonly property string problem: Requests.trafficProblem()

    contentItem: ColumnLayout {
        spacing: 8
        Label {
            objectName: "trafficProblem"
            visible: dialog.problem !== ""
            text: dialog.problem
            wrapMode: Text.WordWrap
            Layout.preferredWidth: 320
            font.pixelSize: 16
        }
        Repeater {
            model: dialog.problem === "" ? linkTrafficChanNames.length : 0
            Button {
                objectName: "trafficChannel_" + index
                Layout.fillWidth: true
                text: linkTrafficChanNames[index] + "  " + Requests.khzText(linkTrafficChanFreqs[index])
                onClicked: {
                    backend_stub.operator_play(clickSound)
                    Requests.requestTrafficQsy(index)
                    dialog.close()
                }
            }
        }
    }
    onRejected: backend_stub.operator_play(clickSound)
}
