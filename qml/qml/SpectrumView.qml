import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import com.tevok.signalint 1.0
import com.tevok.constellation 1.0

// The waterfall page: the receive spectrogram with its frequency scale and
// tone guides, the colour, annotation and sensitivity controls (kept in the
// configuration store), the pointer's frequency, and the data modem's
// statistics beside the constellation while data is received.
Item {
    id: spectrum
    objectName: "spectrumView"

    property bool isEnabled: false
    property bool panelHidden: false
    // Hertz per pixel of the page: 2048 bins over the width, 8000 / 4096 Hz
    // a bin.
    readonly property real hzPerPixel: width > 0 ? (2048 / width) * (8000 / 4096) : 0
    readonly property real pixelsPerHz: width / 4000
    readonly property bool guidesFaded: typeof dataShowTimer !== "undefined" && dataShowTimer.running
    property int cursorHz: -1

    function applyStoredSettings() {
        configDefault("waterfallColor", 1)
        configDefault("waterfallAnnotate", 1)
        configDefault("waterfallSensitivity", "0.3")
        configDefault("cPanelHidden", 0)
        colorSwitch.checked = Number(configRead("waterfallColor")) !== 0
        annotateSwitch.checked = Number(configRead("waterfallAnnotate")) !== 0
        var sensitivity = Number(configRead("waterfallSensitivity"))
        if (isFinite(sensitivity))
            sensitivitySlider.value = sensitivity
        panelHidden = Number(configRead("cPanelHidden")) !== 0
        waterfallPlot.paletteColor = colorSwitch.checked
        waterfallPlot.annotate = annotateSwitch.checked
    }

    function setPanelHidden(hidden) {
        panelHidden = hidden
        configStore("cPanelHidden", hidden ? 1 : 0)
    }

    // The signal meter from the receive level: 0 at -141 dB, full at -81.
    function meterValue(dBm) {
        return Math.max(0, Math.min(1, ((dBm + 121) / 6 + 2) / 10))
    }

    function showStatistics(state, mode, ber, fer, symbols, bits, bitErrors, bytesBuffered) {
        statState.text = "State: " + state
        statMode.text = "Mode: " + mode
        statBer.text = "BER: " + Number(ber).toFixed(4)
        statFer.text = "FER: " + Number(fer).toFixed(4)
        statSymbols.text = "Symbols: " + symbols
        statBits.text = "Bits: " + bits + " (" + bitErrors + " errors)"
        statBytes.text = "Bytes buffered: " + bytesBuffered
        statsPanel.visible = true
        statsHideTimer.restart()
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    // ---- frequency scale and tone guides ----
    Item {
        id: scale
        objectName: "frequencyScale"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 40
        z: 2

        Repeater {
            model: 9
            Item {
                x: index * 500 * spectrum.pixelsPerHz
                Rectangle { width: 1; height: 6; color: "white" }
                Text {
                    y: 6
                    x: index === 8 ? -width : (index === 0 ? 0 : -width / 2)
                    text: index * 500
                    color: "white"
                    font.pixelSize: 10
                    textFormat: Text.PlainText
                }
            }
        }

        Item {
            objectName: "aleGuide"
            anchors.fill: parent
            opacity: spectrum.guidesFaded ? 0.0 : 1.0
            Behavior on opacity { NumberAnimation { duration: 500 } }
            Repeater {
                model: 8
                Rectangle {
                    x: (750 + index * 250 - 90) * spectrum.pixelsPerHz
                    y: 26
                    width: 180 * spectrum.pixelsPerHz
                    height: 4
                    color: "#80ffffff"
                }
            }
            Rectangle {
                x: 750 * spectrum.pixelsPerHz
                y: 27
                width: 1750 * spectrum.pixelsPerHz
                height: 1
                color: "#80ffffff"
            }
            Text {
                x: 2600 * spectrum.pixelsPerHz
                y: 22
                text: "ALE"
                color: "white"
                font.pixelSize: 10
            }
        }

        Item {
            objectName: "selcallGuide"
            anchors.fill: parent
            opacity: spectrum.guidesFaded ? 0.0 : 1.0
            Behavior on opacity { NumberAnimation { duration: 500 } }
            Repeater {
                model: [1710, 1860]
                Rectangle {
                    x: (modelData - 45) * spectrum.pixelsPerHz
                    y: 34
                    width: 90 * spectrum.pixelsPerHz
                    height: 4
                    color: "#80ffff00"
                }
            }
            Text {
                x: 1920 * spectrum.pixelsPerHz
                y: 30
                text: "SEL"
                color: "yellow"
                font.pixelSize: 10
            }
        }
    }

    SignalInt {
        id: waterfallPlot
        objectName: "waterfallPlot"
        anchors { left: parent.left; right: parent.right; top: scale.bottom; bottom: parent.bottom }
        isEnabled: spectrum.isEnabled
        paletteColor: true
        annotate: true
        sensitivity: sensitivitySlider.value
        onRxdBuVUpdate: signal_meter_value = spectrum.meterValue(dBm)
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        onPositionChanged: spectrum.cursorHz = Math.floor(mouse.x * spectrum.hzPerPixel)
        onExited: spectrum.cursorHz = -1
    }

    Text {
        id: cursorText
        objectName: "cursorText"
        anchors { left: parent.left; bottom: parent.bottom; margins: 4 }
        visible: spectrum.cursorHz >= 0
        text: "Cursor: " + spectrum.cursorHz + " Hz"
        color: "white"
        textFormat: Text.PlainText
        z: 3
    }

    // ---- controls ----
    Rectangle {
        id: controlPanel
        objectName: "controlPanel"
        anchors { right: parent.right; top: scale.bottom; margins: 4 }
        width: controls.implicitWidth + 16
        height: spectrum.panelHidden ? panelToggle.height + 8 : controls.implicitHeight + 16
        color: "#c0202020"
        radius: 4
        z: 3

        ToolButton {
            id: panelToggle
            objectName: "panelToggle"
            anchors { right: parent.right; top: parent.top }
            text: spectrum.panelHidden ? "\u25c0" : "\u25bc"
            onClicked: spectrum.setPanelHidden(!spectrum.panelHidden)
        }

        ColumnLayout {
            id: controls
            visible: !spectrum.panelHidden
            anchors { left: parent.left; top: panelToggle.bottom; margins: 8 }

            Switch {
                id: colorSwitch
                objectName: "colorSwitch"
                text: "Color"
                checked: true
                onClicked: {
                    waterfallPlot.paletteColor = checked
                    settingsSaveTimer.restart()
                }
            }
            Switch {
                id: annotateSwitch
                objectName: "annotateSwitch"
                text: "Annotate"
                checked: true
                onClicked: {
                    waterfallPlot.annotate = checked
                    configStore("waterfallAnnotate", checked ? 1 : 0)
                }
            }
            Label {
                text: "Sensitivity"
                color: "white"
            }
            Slider {
                id: sensitivitySlider
                objectName: "sensitivitySlider"
                from: 0.01
                to: 1.0
                stepSize: 0.01
                value: 0.6
                onMoved: settingsSaveTimer.restart()
            }
        }
    }

    // The slider and the colour switch are stored a second after the last
    // change, not on every step.
    Timer {
        id: settingsSaveTimer
        objectName: "settingsSaveTimer"
        interval: 1000
        onTriggered: {
            configStore("waterfallSensitivity", sensitivitySlider.value)
            configStore("waterfallColor", colorSwitch.checked ? 1 : 0)
        }
    }

    // ---- data modem statistics and constellation ----
    Rectangle {
        id: statsPanel
        objectName: "statsPanel"
        visible: false
        anchors { left: parent.left; top: scale.bottom; margins: 4 }
        width: statsColumn.implicitWidth + 16
        height: statsColumn.implicitHeight + 16
        color: "#c0202020"
        radius: 4
        z: 3

        ColumnLayout {
            id: statsColumn
            anchors { left: parent.left; top: parent.top; margins: 8 }
            Text { id: statState; objectName: "statState"; color: "white"; textFormat: Text.PlainText }
            Text { id: statMode; objectName: "statMode"; color: "white"; textFormat: Text.PlainText }
            Text { id: statBer; objectName: "statBer"; color: "white"; textFormat: Text.PlainText }
            Text { id: statFer; objectName: "statFer"; color: "white"; textFormat: Text.PlainText }
            Text { id: statSymbols; objectName: "statSymbols"; color: "white"; textFormat: Text.PlainText }
            Text { id: statBits; objectName: "statBits"; color: "white"; textFormat: Text.PlainText }
            Text { id: statBytes; objectName: "statBytes"; color: "white"; textFormat: Text.PlainText }
            Text {
                text: "Scatter Plot"
                color: "white"
                Layout.alignment: Qt.AlignHCenter
            }
            RowLayout {
                Text {
                    text: "Quadrature"
                    color: "white"
                    rotation: -90
                    Layout.preferredWidth: 14
                }
                Constellation {
                    id: constellationPlot
                    objectName: "constellationPlot"
                    Layout.preferredWidth: 160
                    Layout.preferredHeight: 160
                    width: 160
                    height: 160
                }
            }
            Text {
                text: "In-Phase"
                color: "white"
                Layout.alignment: Qt.AlignHCenter
            }
        }
    }

    Timer {
        id: statsHideTimer
        objectName: "statsHideTimer"
        interval: 30000
        onTriggered: statsPanel.visible = false
    }

    Connections {
        target: backend_stub
        function onMs110Stat(state, mode, ber, fer, total_syms, total_bits, bit_errors, bytes_buffered) {
            spectrum.showStatistics(state, mode, ber, fer, total_syms, total_bits, bit_errors,
                                    bytes_buffered)
        }
    }

    Component.onCompleted: applyStoredSettings()
}
