import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// Emergency calling: the 4-digit CCIR 493-4 address emergency calls go to and
// the sound that announces an incoming EMCOMM call (the emergency alert
// itself, a rising whoop, can be heard from here). Kept in the window's
// configuration store; only what the operator changes is written.
SettingsSubPage {
    id: emergencyPage
    objectName: "emergencySettingsPage"
    title: "Emergency"

    readonly property string emergencySound: ":/300_1500Hz_Whoop_1sec_1a.wav"

    function applyAddress(text) {
        text = text.trim()
        if (!/^[0-9]{4}$/.test(text)) {
            addressError.text = "The emergency address is four digits."
            return
        }
        addressError.text = ""
        if (text === emergencyAddr)
            return
        emergencyAddr = text
        configStore("emergencyAddr", text)
    }
    function applyAlert(index) {
        if (index < 0 || index >= alertValues.length)
            return
        call_alert_emcomm_source = ":/" + alertValues[index]
        configStore("emcommAlert", index)
    }

    Component.onCompleted: {
        addressField.text = emergencyAddr
        alertCombo.currentIndex = alertValues.indexOf(call_alert_emcomm_source.replace(/^:\//, ""))
        stop_alerts()
    }

    ColumnLayout {
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 8

        RowLayout {
            Label { text: "Emergency call address"; color: foregroundColor; Layout.preferredWidth: 220 }
            TextField {
                id: addressField
                objectName: "addressField"
                maximumLength: 4
                inputMethodHints: Qt.ImhDigitsOnly
                onEditingFinished: emergencyPage.applyAddress(text)
            }
        }
        Label {
            id: addressError
            objectName: "addressError"
            color: "#F44336"
            visible: text !== ""
        }
        // This station does not relay emergency calls: the stored switch is
        // shown as it stands (code plugs carry it) and cannot be changed.
        CheckBox {
            objectName: "chainBox"
            text: "Pass emergency calls on along the chain"
            checked: emergencyChainEnable
            enabled: false
        }
        Label {
            objectName: "chainNote"
            text: "Not used: this station does not relay emergency calls."
            color: foregroundColor2
            font.italic: true
        }
        RowLayout {
            Label { text: "EMCOMM call alert"; color: foregroundColor; Layout.preferredWidth: 220 }
            ComboBox {
                id: alertCombo
                objectName: "alertCombo"
                model: alertNames
                Layout.fillWidth: true
                onActivated: emergencyPage.applyAlert(index)
            }
        }
        Button {
            objectName: "playButton"
            text: "Play the emergency alert"
            onClicked: backend_stub.operator_play(emergencyPage.emergencySound)
        }
    }
}
