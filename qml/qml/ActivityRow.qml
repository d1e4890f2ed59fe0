import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// One row of the recents lists: an icon, the call text, frequency, signal
// meter, time, network, the remote site it came through and the message.
// Swiping left shows "Delete". Every text is plain: names, addresses and
// messages come off the air.
SwipeDelegate {
    id: row

    property string iconSource: ""
    property string callText: ""
    property bool bold: false
    property int frequency: 0
    property int family: 0
    property int ber: 31
    property int sinad: 31
    property string source: ""
    property int timestamp: 0
    property string network: ""
    property string message: ""

    readonly property bool meterShown: family > 4 && family !== 7 && family !== 8
    readonly property bool messageShown: message !== "" && message !== "--"
    readonly property string sourceText: siteName(source)

    signal deleteRequested()

    // "wss://site.example:443" is shown as "site.example".
    function siteName(address) {
        var s = String(address)
        if (s.indexOf("wss://") !== 0)
            return s
        s = s.substring(6)
        var slash = s.indexOf("/")
        if (slash >= 0)
            s = s.substring(0, slash)
        var colon = s.lastIndexOf(":")
        if (colon >= 0 && /^[0-9]+$/.test(s.substring(colon + 1)))
            s = s.substring(0, colon)
        return s
    }
    function khz(hz) {
        return (hz / 1000).toFixed(1).replace(/\.0$/, "") + " kHz"
    }

    width: ListView.view ? ListView.view.width : implicitWidth
    swipe.right: Button {
        objectName: "deleteButton"
        text: "Delete"
        height: row.height
        anchors.right: parent.right
        onClicked: row.deleteRequested()
    }
    contentItem: RowLayout {
        spacing: 8
        Image {
            source: row.iconSource
            visible: row.iconSource !== ""
            sourceSize.width: 24
            sourceSize.height: 24
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                Label {
                    objectName: "callText"
                    text: row.callText
                    textFormat: Text.PlainText
                    font.bold: row.bold
                    color: foregroundColor
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "timeText"
                    text: formatTime(row.timestamp)
                    textFormat: Text.PlainText
                    color: foregroundColor2
                }
            }
            RowLayout {
                Label {
                    objectName: "frequencyText"
                    text: row.khz(row.frequency)
                    textFormat: Text.PlainText
                    color: foregroundColor2
                }
                Image {
                    objectName: "meter"
                    visible: row.meterShown
                    source: app_dark_mode ? select_meter_dark(row.ber, row.sinad)
                                          : select_meter_light(row.ber, row.sinad)
                    sourceSize.height: 14
                }
                Label {
                    objectName: "networkText"
                    text: row.network
                    textFormat: Text.PlainText
                    color: foregroundColor2
                }
                Label {
                    objectName: "sourceText"
                    text: row.sourceText
                    visible: row.sourceText !== "" && row.sourceText !== "local"
                    textFormat: Text.PlainText
                    color: foregroundColor2
                }
                Item { Layout.fillWidth: true }
            }
            Label {
                objectName: "messageText"
                visible: row.messageShown
                text: row.message
                textFormat: Text.PlainText
                color: foregroundColor
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }
}
