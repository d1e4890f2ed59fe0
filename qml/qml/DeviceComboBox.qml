import QtQuick 2.12
import QtQuick.Controls 2.12

// A list of sound devices. The entries stay the audio system's names, which
// are what is stored and chosen; two of them that differ only in a capital
// letter are told apart for the operator: "Default", the device PortAudio
// takes by default, which the program offers itself, and "default", the
// sound system's own default device (PulseAudio's, or ALSA's).
ComboBox {
    id: combo
    // Shown while no entry is chosen (a stored device not in the list).
    property string absentText: ""

    function label(name) {
        if (name === "Default")
            return "Default (the program's choice)"
        if (name === "default")
            return "default (the sound system's)"
        return name
    }

    displayText: currentIndex >= 0 ? label(currentText) : absentText
    delegate: ItemDelegate {
        width: parent ? parent.width : combo.width
        text: combo.label(String(modelData))
        font.weight: combo.currentIndex === index ? Font.DemiBold : Font.Normal
        highlighted: combo.highlightedIndex === index
        hoverEnabled: combo.hoverEnabled
    }
}
