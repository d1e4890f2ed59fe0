import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The sound cards: the modem's and the operator's audio, the page the audio
// error dialog opens. The device list is scanned afresh on opening. The
// radio page puts its own groups above the audio ones and asks for their
// settings on `opening`.
SettingsSubPage {
    id: audioPage
    objectName: "audioSettingsPage"
    title: "Audio Settings"

    default property alias leadingGroups: leading.data
    signal opening()

    Component.onCompleted: {
        if (user_scan_mode) {
            user_scan_mode = false
            backend_stub.setScan(false)
        }
        modemGroup.rescan()
        opening()
    }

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
            ColumnLayout {
                id: leading
                Layout.fillWidth: true
            }
            ModemAudioGroup {
                id: modemGroup
                Layout.fillWidth: true
                operatorOutputDevice: operatorGroup.outputDevice
                operatorAudioEnabled: soundEffects
            }
            OperatorAudioGroup {
                id: operatorGroup
                Layout.fillWidth: true
                modemInputDevice: modemGroup.inputDevice
                modemOutputDevice: modemGroup.outputDevice
            }
        }
    }
}
