import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The automatic antenna tuner on a serial port: a tune pulse on RTS and a
// bypass pulse on DTR, each with an optional command text written to the
// port.
SerialPeripheralGroup {
    id: tuner
    objectName: "tunerGroup"
    title: "Tuner Control Interface"
    enableKey: "tunerCtrlSerialEnable"
    deviceKey: "tunerCtrlSerialDevice"
    usedFor: "Tuner Control"

    readonly property var settingKeys: [
        "tunerCtrlSerialEnable", "tunerCtrlSerialDevice", "tunerCtrlSerialDeviceBaud",
        "tunerCtrlSerialDeviceBits", "tunerCtrlSerialDeviceParity", "tunerCtrlSerialDeviceStopBits",
        "tunerCtrlRtsDuration", "tunerCtrlRtsPolarity", "tunerCtrlDtrDuration", "tunerCtrlDtrPolarity",
        "tunerCtrlTuneCmd", "tunerCtrlBypassCmd"
    ]

    function settingReceived(name, value) {
        if (settingKeys.indexOf(name) < 0 || value === undefined || value === null)
            return
        var text = String(value)
        if (text === "" || commonSettingReceived(name, text))
            return
        switch (name) {
        case "tunerCtrlSerialDeviceBaud": baud.select(text); break
        case "tunerCtrlSerialDeviceBits": bits.select(text); break
        case "tunerCtrlSerialDeviceParity": parity.select(text); break
        case "tunerCtrlSerialDeviceStopBits": stop.select(text); break
        case "tunerCtrlRtsDuration": tuneDuration.show(text); break
        case "tunerCtrlDtrDuration": bypassDuration.show(text); break
        case "tunerCtrlRtsPolarity": tuneHigh.checked = truth(text); break
        case "tunerCtrlDtrPolarity": bypassHigh.checked = truth(text); break
        case "tunerCtrlTuneCmd": tuneCmd.text = text; break
        case "tunerCtrlBypassCmd": bypassCmd.text = text; break
        }
    }

    SettingChoice {
        id: baud
        objectName: "tunerBaud"
        label: "Baud Rate"
        key: "tunerCtrlSerialDeviceBaud"
        values: [1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200]
        model: values
        currentIndex: 5
    }
    SettingChoice {
        id: bits
        objectName: "tunerBits"
        label: "Data Bits"
        key: "tunerCtrlSerialDeviceBits"
        values: [7, 8]
        model: ["Seven", "Eight"]
        currentIndex: 1
    }
    SettingChoice {
        id: parity
        objectName: "tunerParity"
        label: "Parity"
        key: "tunerCtrlSerialDeviceParity"
        values: [0, 1, 2]
        model: ["NONE", "ODD", "EVEN"]
        currentIndex: 0
    }
    SettingChoice {
        id: stop
        objectName: "tunerStopBits"
        label: "Stop Bits"
        key: "tunerCtrlSerialDeviceStopBits"
        values: [1, 2]
        model: ["One", "Two"]
        currentIndex: 0
    }
    SettingSpin {
        id: tuneDuration
        objectName: "tuneDuration"
        label: "Tune Pulse Duration (ms) (RTS)"
        key: "tunerCtrlRtsDuration"
        from: 100; to: 3000; stepSize: 10; value: 1000
    }
    SettingSpin {
        id: bypassDuration
        objectName: "bypassDuration"
        label: "Bypass Pulse Duration (ms) (DTR)"
        key: "tunerCtrlDtrDuration"
        from: 100; to: 3000; stepSize: 10; value: 1000
    }
    CheckBox {
        id: tuneHigh
        objectName: "tuneActiveHigh"
        text: "Tune Active High (RTS)"
        checked: true
        onToggled: backend_stub.modSetting("tunerCtrlRtsPolarity", checked ? "1" : "0")
    }
    CheckBox {
        id: bypassHigh
        objectName: "bypassActiveHigh"
        text: "Bypass Active High (DTR)"
        checked: true
        onToggled: backend_stub.modSetting("tunerCtrlDtrPolarity", checked ? "1" : "0")
    }
    Label { text: "Tune Command"; color: foregroundColor }
    TextField {
        id: tuneCmd
        objectName: "tuneCommand"
        placeholderText: "None"
        maximumLength: 80
        Layout.fillWidth: true
        onEditingFinished: backend_stub.modSetting("tunerCtrlTuneCmd", text)
    }
    Label { text: "Bypass Command"; color: foregroundColor }
    TextField {
        id: bypassCmd
        objectName: "bypassCommand"
        placeholderText: "None"
        maximumLength: 80
        Layout.fillWidth: true
        onEditingFinished: backend_stub.modSetting("tunerCtrlBypassCmd", text)
    }
}
