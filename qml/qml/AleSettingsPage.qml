import QtQuick 2.12

// Stand-in of the "ALE" settings page (its own issue builds it).
SettingsSubPage {
    objectName: "aleSettingsPage"
    title: "ALE"
}
