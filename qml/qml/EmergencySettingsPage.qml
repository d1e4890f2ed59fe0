import QtQuick 2.12

// Stand-in of the "Emergency" settings page (its own issue builds it).
SettingsSubPage {
    objectName: "emergencySettingsPage"
    title: "Emergency"
}
