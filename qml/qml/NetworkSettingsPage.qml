import QtQuick 2.12

// Stand-in of the "Networks" settings page (its own issue builds it).
SettingsSubPage {
    objectName: "networkSettingsPage"
    title: "Networks"
}
