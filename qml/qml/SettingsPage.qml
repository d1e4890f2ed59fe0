import QtQuick 2.12
import QtQuick.Controls 2.12

// Stand-in of the SettingsPage (its own issue builds it).
Page {
    background: Rectangle { color: backgroundColor }
}
