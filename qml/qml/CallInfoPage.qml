import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The details of one of this station's calls. Opening it counts a missed
// call as seen.
Page {
    id: callInfoPage
    objectName: "callInfoPage"
    background: Rectangle { color: backgroundColor }

    property var call: ({})

    readonly property var lines: [
        ["Address", call.address], ["Name", call.name], ["Network", call.network_name],
        ["Channel", call.channel_name],
        ["Frequency", call.frequency !== undefined ? (call.frequency / 1000) + " kHz" : ""],
        ["Time", call.timestamp !== undefined ? formatTime(call.timestamp) : ""],
        ["Direction", call.inbound ? "Inbound" : "Outbound"],
        ["LQA", call.ber !== undefined ? lqaFormat(call.ber, call.sinad) : ""],
        ["Message", call.message]
    ]

    Component.onCompleted: {
        myCallsModel.updateStatus(1, call.timestamp)
        missedCallsCount = myCallsModel.getMissedCount()
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                text: "Back"
                onClicked: callInfoPage.StackView.view.pop()
            }
            Label {
                text: "Call"
                font.bold: true
                Layout.fillWidth: true
            }
        }
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 10
        columns: 2
        Repeater {
            model: callInfoPage.lines.length * 2
            Label {
                objectName: "infoText" + index
                text: {
                    var line = callInfoPage.lines[Math.floor(index / 2)]
                    var value = index % 2 === 0 ? line[0] : line[1]
                    return value === undefined ? "" : String(value)
                }
                textFormat: Text.PlainText
                font.bold: index % 2 === 0
                color: foregroundColor
                wrapMode: Text.Wrap
                Layout.fillWidth: index % 2 === 1
            }
        }
        Item { Layout.fillHeight: true }
    }
}
