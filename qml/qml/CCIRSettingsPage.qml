import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// CCIR 493-4 selective calling: whether the modem decodes calls at all,
// the station's own 4- and 6-digit addresses, how far above the noise a
// call must rise to be detected, and how long an outgoing call waits for
// its answer. Addresses reach the link controller at once as well.
SettingsSubPage {
    id: ccirPage
    objectName: "cCIRSettingsPage"
    title: "CCIR-493-4"

    EngineSettings {
        id: engine
        keys: ["selCallEnable", "myAddr", "myAddr6", "ScCallDetectThreshold", "CallTimeout"]
    }

    // Digits only, `lengths` long; the refusal otherwise.
    function digits(text, lengths, message) {
        text = String(text).trim()
        return /^[0-9]+$/.test(text) && lengths.indexOf(text.length) >= 0 ? text : { error: message }
    }

    Component.onCompleted: stop_alerts()

    Flickable {
        anchors.fill: parent
        contentHeight: content.height + 20
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 8

            EngineSwitch {
                objectName: "selCallBox"
                settings: engine
                key: "selCallEnable"
                text: "Decode CCIR 493-4 calls"
            }
            EngineText {
                objectName: "myAddrField"
                settings: engine
                key: "myAddr"
                label: "Own 4-digit address"
                field.maximumLength: 4
                check: function(text) { return ccirPage.digits(text, [4], "The 4-digit address is four digits.") }
                onChanged: {
                    myAddr = value
                    backend_stub.set_address(value, "", "", "")
                }
            }
            EngineText {
                objectName: "myAddr6Field"
                settings: engine
                key: "myAddr6"
                label: "Own 6-digit address"
                field.maximumLength: 6
                check: function(text) { return ccirPage.digits(text, [5, 6], "The 6-digit address is five or six digits.") }
                onChanged: {
                    myAddr6 = value
                    backend_stub.set_address("", value, "", "")
                }
            }
            EngineSpin {
                objectName: "thresholdSpin"
                settings: engine
                key: "ScCallDetectThreshold"
                label: "Call detect threshold (times the noise, 2 to 100)"
                from: 2; to: 100; stepSize: 1; value: 50
                onChanged: backend_stub.set_selcall_call_detect_threshold(value)
            }
            EngineSpin {
                objectName: "callTimeoutSpin"
                settings: engine
                key: "CallTimeout"
                label: "Call timeout (seconds)"
                from: 10; to: 3600; stepSize: 10; value: 360
                onChanged: backend_stub.set_selcall_call_timeout(value * 1000)
            }
        }
    }
}
