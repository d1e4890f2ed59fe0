import QtQuick 2.12

// Stand-in of the "MIL-STD-188-110" settings page (its own issue builds it).
SettingsSubPage {
    objectName: "ms110SettingsPage"
    title: "MIL-STD-188-110"
}
