import QtQuick 2.12

// Stand-in of the "Audio and Radio" settings page (its own issue builds it).
SettingsSubPage {
    objectName: "radioSettingsPage"
    title: "Audio and Radio"
}
