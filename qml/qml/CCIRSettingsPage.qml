import QtQuick 2.12

// Stand-in of the "CCIR-493-4" settings page (its own issue builds it).
SettingsSubPage {
    objectName: "cCIRSettingsPage"
    title: "CCIR-493-4"
}
