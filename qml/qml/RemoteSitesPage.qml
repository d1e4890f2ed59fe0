import QtQuick 2.12

// Stand-in of the "Remote Sites" settings page (its own issue builds it).
SettingsSubPage {
    objectName: "remoteSitesPage"
    title: "Remote Sites"
}
