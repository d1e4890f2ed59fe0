import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import "message_request.js" as Requests

// How well a station has been heard on each channel of a network, from the
// LQA store: the channels ranked best first by the station's recent link
// quality, and for each the UTC hours of the day at which its measurements
// of the last days fell, with their quality, so the operator sees which
// channel works at which time of day. Opened by the command palette's
// "check propagation"; the window frees itself when closed.
Window {
    id: viewer
    objectName: "propagationViewer"

    property string stationName: ""
    property string avatar: ""
    property string network: ""
    property string address: ""
    // The frequencies asked for, in the network's channel order.
    property var frequencies: []
    // UTC time of the request.
    property string askedAt: ""
    // Per frequency (as text), the 24 hourly link qualities (31: none).
    property var hourly: ({})
    property alias rows: rankedRows

    width: 640
    height: 480
    title: product_name + "Propagation to " + (stationName !== "" ? stationName : address)
    color: backgroundColor

    function init(name, picture, net, station) {
        stationName = name
        avatar = picture
        network = net
        address = station
        rankedRows.clear()
        hourly = {}
        var freqs = []
        var names = Requests.channelsOfNetwork(net)
        for (var i = 0; i < names.length; i++) {
            var c = Requests.channelByName(names[i])
            if (c !== null)
                freqs.push(c.frequency)
        }
        frequencies = freqs
        askedAt = dateString
        if (freqs.length === 0)
            return
        backend_stub.getSortedLqa(freqs, station, lqa_decay, lqa_window, true, 0)
        backend_stub.getHistoricalLqa(freqs, station, lqa_decay)
    }

    function channelNameOf(frequency) {
        var i = channelFrequencies.map(Number).indexOf(Number(frequency))
        return i >= 0 ? String(channelNames[i]) : "--"
    }
    function hourlyOf(frequency) {
        var h = hourly[String(Number(frequency))]
        return h === undefined ? [] : h
    }
    // The UTC hour with the best measurement, or "" when there is none.
    function bestHour(frequency) {
        var h = hourlyOf(frequency)
        var best = -1
        for (var i = 0; i < h.length; i++)
            if (h[i] !== 31 && h[i] > 0 && (best < 0 || h[i] > h[best]))
                best = i
        return best < 0 ? "" : pad2(best) + "00Z"
    }

    // Only the answers to this window's own requests: the same station and
    // every frequency of its network (the channel drawers ask for one).
    function sortedReceived(station, freqs, bers, sinads, sources) {
        if (station !== address || !freqs || freqs.length !== frequencies.length || freqs.length === 0)
            return
        rankedRows.clear()
        for (var i = 0; i < freqs.length; i++)
            rankedRows.append({ name: channelNameOf(freqs[i]), frequency: Number(freqs[i]),
                                ber: Number(bers[i]), sinad: Number(sinads[i]),
                                source: sources[i] === undefined ? "" : String(sources[i]) })
    }
    function historicalReceived(station, lqas) {
        if (station !== address || !lqas || lqas.length !== 24 * frequencies.length || lqas.length === 0)
            return
        var table = {}
        for (var f = 0; f < frequencies.length; f++) {
            var hours = []
            for (var h = 0; h < 24; h++)
                hours.push(Number(lqas[f * 24 + h]))
            table[String(Number(frequencies[f]))] = hours
        }
        hourly = table
    }

    Connections {
        target: backend_stub
        function onLqaDbGetSortedLqa(station, freqs, bers, sinads, sources) {
            viewer.sortedReceived(station, freqs, bers, sinads, sources)
        }
        function onLqaDbGetHistoricalLqa(station, lqas, sources) {
            viewer.historicalReceived(station, lqas)
        }
    }

    onClosing: destroy()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8
        RowLayout {
            Image {
                source: viewer.avatar !== "" && viewer.avatar !== "--" ? viewer.avatar : "qrc:/contacts_grey.svg"
                sourceSize.width: 40
                sourceSize.height: 40
                onStatusChanged: if (status === Image.Error) source = "qrc:/contacts_grey.svg"
            }
            ColumnLayout {
                spacing: 0
                Layout.fillWidth: true
                Label {
                    objectName: "stationTitle"
                    text: (viewer.stationName !== "" ? viewer.stationName + " / " : "") + viewer.address
                          + " on " + viewer.network
                    textFormat: Text.PlainText
                    color: foregroundColor
                    font.pixelSize: 18
                    font.bold: true
                }
                Label {
                    text: "Link quality of the last " + lqa_decay + " days, asked " + viewer.askedAt
                    textFormat: Text.PlainText
                    color: foregroundColor2
                }
            }
        }
        Label {
            objectName: "emptyNote"
            visible: rankedRows.count === 0
            text: viewer.frequencies.length === 0 ? "The network " + viewer.network + " has no channels."
                                                  : "Waiting for the link quality store..."
            textFormat: Text.PlainText
            color: foregroundColor2
        }
        ListView {
            id: rankList
            objectName: "rankList"
            clip: true
            spacing: 4
            model: ListModel { id: rankedRows }
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical: ScrollBar {}
            delegate: Rectangle {
                id: row
                objectName: "rankRow" + index
                width: rankList.width
                height: rowColumn.implicitHeight + 8
                color: backgroundColor2
                radius: 4
                property var hours: viewer.hourlyOf(model.frequency)
                ColumnLayout {
                    id: rowColumn
                    x: 6
                    y: 4
                    width: parent.width - 12
                    spacing: 2
                    RowLayout {
                        Image {
                            source: app_dark_mode ? select_meter_dark(model.ber, model.sinad)
                                                  : select_meter_light(model.ber, model.sinad)
                            sourceSize.width: 24
                            sourceSize.height: 24
                        }
                        Label {
                            objectName: "rankText"
                            text: model.name + "  " + Requests.khzText(model.frequency)
                            textFormat: Text.PlainText
                            font.bold: true
                            color: foregroundColor
                            Layout.fillWidth: true
                        }
                        Label {
                            objectName: "qualityText"
                            text: lqaFormat(model.ber, model.sinad) + "  " + sinadFormat(model.sinad)
                                  + (model.source !== "" && model.source !== "local" ? "  via " + model.source : "")
                            textFormat: Text.PlainText
                            color: foregroundColor
                        }
                    }
                    Label {
                        objectName: "bestHour"
                        visible: viewer.bestHour(model.frequency) !== ""
                        text: "Best heard at " + viewer.bestHour(model.frequency)
                        color: foregroundColor2
                        font.pixelSize: 11
                    }
                    // One cell per UTC hour, 00 to 23.
                    Row {
                        spacing: 1
                        Repeater {
                            model: row.hours
                            delegate: Rectangle {
                                width: Math.max(8, (rowColumn.width - 23) / 24)
                                height: 12
                                border.width: 1
                                border.color: foregroundColor2
                                color: modelData === 31 || modelData <= 0 ? "transparent"
                                       : Qt.rgba(0.1, 0.4 + 0.6 * Math.min(modelData, 30) / 30, 0.1, 1)
                                ToolTip.visible: hourArea.containsMouse
                                ToolTip.text: pad2(index) + "00Z " + (modelData === 31 ? "no measurement"
                                                                                      : "LQA " + modelData)
                                MouseArea { id: hourArea; anchors.fill: parent; hoverEnabled: true }
                            }
                        }
                    }
                }
            }
        }
    }
}
