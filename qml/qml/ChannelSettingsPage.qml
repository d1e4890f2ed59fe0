import QtQuick 2.12

// Stand-in of the "Channels" settings page (its own issue builds it).
SettingsSubPage {
    objectName: "channelSettingsPage"
    title: "Channels"
}
