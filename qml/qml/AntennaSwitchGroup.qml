import QtQuick 2.12
import QtQuick.Controls 2.12

// The antenna switch or external PTT sequencer on the RTS line of a serial
// port, held for the whole transmission with a delay before keying and
// after unkeying.
SerialPeripheralGroup {
    id: antSw
    objectName: "antennaSwitchGroup"
    title: "Antenna Switch / PTT-out Interface"
    enableKey: "antSwCtrlSerialEnable"
    deviceKey: "antSwCtrlSerialDevice"
    usedFor: "Ant-Sw/PTT"

    readonly property var settingKeys: ["antSwCtrlSerialEnable", "antSwCtrlSerialDevice",
                                        "antSwCtrlRtsPolarity", "antSwCtrlSequencerDelay"]

    function settingReceived(name, value) {
        if (settingKeys.indexOf(name) < 0 || value === undefined || value === null)
            return
        var text = String(value)
        if (text === "" || commonSettingReceived(name, text))
            return
        if (name === "antSwCtrlSequencerDelay")
            delay.show(text)
        else
            activeHigh.checked = truth(text)
    }

    SettingSpin {
        id: delay
        objectName: "sequencerDelay"
        label: "Sequencer Delay (ms)"
        key: "antSwCtrlSequencerDelay"
        from: 0; to: 3000; stepSize: 10; value: 100
    }
    CheckBox {
        id: activeHigh
        objectName: "antSwActiveHigh"
        text: "Active High (RTS)"
        checked: true
        onToggled: backend_stub.modSetting("antSwCtrlRtsPolarity", checked ? "1" : "0")
    }
}
