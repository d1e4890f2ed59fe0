import QtQuick 2.12
import QtQuick.Layouts 1.12

// The audio and radio configuration: the transceiver, its CAT link and
// keying, the antenna tuner and switch, and the sound cards of the modem
// and the operator.
AudioSettingsPage {
    id: radioPage
    objectName: "radioSettingsPage"
    title: "Audio and Radio Configuration"

    onOpening: {
        radioGroup.load()
        var keys = tunerGroup.settingKeys.concat(antSwGroup.settingKeys)
        for (var k = 0; k < keys.length; k++)
            backend_stub.getSetting(keys[k])
    }
    Component.onCompleted: inRadioSettingsPage = true
    Component.onDestruction: inRadioSettingsPage = false

    Connections {
        target: backend_stub
        function onRadioControllerGetSerialDevices(list) {
            tunerGroup.devicesReceived(list)
            antSwGroup.devicesReceived(list)
        }
        function onSettingsDbGetSetting(config_name, config_value) {
            tunerGroup.settingReceived(String(config_name), config_value)
            antSwGroup.settingReceived(String(config_name), config_value)
        }
    }

    RadioControlGroup {
        id: radioGroup
        Layout.fillWidth: true
    }
    TunerControlGroup {
        id: tunerGroup
        Layout.fillWidth: true
        catPort: radioGroup.catPort
        pttMethod: radioGroup.pttMethod
        auxDevice: radioGroup.auxDevice
        otherPort: antSwGroup.port
        otherEnabled: antSwGroup.enabledOn
    }
    AntennaSwitchGroup {
        id: antSwGroup
        Layout.fillWidth: true
        catPort: radioGroup.catPort
        pttMethod: radioGroup.pttMethod
        auxDevice: radioGroup.auxDevice
        otherPort: tunerGroup.port
        otherEnabled: tunerGroup.enabledOn
    }
}
