import QtQuick 2.12

// Stand-in of the "ALE Self Addresses" settings page (its own issue builds it).
SettingsSubPage {
    objectName: "aleAddressSettingsPage"
    title: "ALE Self Addresses"
}
