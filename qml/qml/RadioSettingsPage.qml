import QtQuick 2.12

// The audio and radio configuration: the sound cards of the modem and the
// operator. The radio control, PTT and antenna tuner groups are not built
// yet.
AudioSettingsPage {
    objectName: "radioSettingsPage"
    title: "Audio and Radio Configuration"

    Component.onCompleted: inRadioSettingsPage = true
    Component.onDestruction: inRadioSettingsPage = false
}
