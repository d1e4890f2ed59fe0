import QtQuick 2.12
import QtQuick.Controls 2.12

// The grid of large tiles that stands in for the tab bar while the window
// runs full screen.
Page {
    id: launcher

    property real launcher_scale: 1.75

    anchors.fill: parent
    background: Rectangle { color: backgroundColor }

    function showWindow(window) {
        if (use_fullscreen)
            window.showFullScreen()
        else
            window.show()
        window.raise()
    }

    // Cell 8 is reserved.
    readonly property var cells: [
        { icon: "Radio_Button_Gray.svg", tip: "Radio controls", label: "Radio",
          act: function() { selectRadioPage() } },
        { icon: "clock_grey.svg", tip: "Recent calls and network activity", label: "Recents",
          badge: true, act: function() { selectActivityPage() } },
        { icon: "contacts_grey.svg", tip: "Directory of contacts", label: "Directory",
          act: function() { selectContactPage() } },
        { icon: "th_grey.svg", tip: "Keypad", label: "Keypad",
          act: function() { selectKeyPadPage() } },
        { icon: "cog_grey.svg", tip: "Settings", label: "Settings",
          act: function() { selectSettingsPage() } },
        { icon: "comment_dark.svg", tip: "Open messages window", label: "Messages",
          act: function() {
              conversationPage.address = "None"
              conversationPage.init()
              launcher.showWindow(messageWindow)
          } },
        { icon: "spectrum_dark.svg", tip: "Open Waterfall window", label: "Waterfall",
          act: function() { launcher.showWindow(spectrumWindow) } },
        { icon: "", tip: "", label: "", act: null }
    ]

    Grid {
        id: grid
        objectName: "launcherGrid"
        anchors.fill: parent
        anchors.margins: 50
        columns: 4
        spacing: 5
        flow: Grid.LeftToRight

        Repeater {
            model: launcher.cells.length

            Column {
                id: cell
                objectName: "launcherCell" + (index + 1)
                property var entry: launcher.cells[index]
                spacing: 2

                Rectangle {
                    id: tile
                    objectName: "tile"
                    width: 40 * launcher.launcher_scale
                    height: width
                    radius: 10
                    color: backgroundColor
                    border.width: 2
                    border.color: foregroundColor
                    visible: cell.entry.act !== null

                    Image {
                        anchors.centerIn: parent
                        source: cell.entry.icon === "" ? "" : icon_theme_path + cell.entry.icon
                        width: 30 * launcher.launcher_scale
                        height: (index === 0 ? 20 : 30) * launcher.launcher_scale
                        sourceSize.width: width
                        sourceSize.height: height
                    }

                    NotificationBadge {
                        visible: cell.entry.badge === true
                        text: recentsBadgeCount
                    }

                    ToolTip {
                        id: tip
                        text: cell.entry.tip
                        delay: 1000
                        timeout: 5000
                    }

                    MouseArea {
                        objectName: "tileArea"
                        anchors.fill: parent
                        hoverEnabled: true
                        onEntered: {
                            tile.color = product_color
                            tip.open()
                        }
                        onExited: {
                            tip.close()
                            tile.color = backgroundColor
                        }
                        onPressed: tile.color = product_color
                        onReleased: tile.color = product_color
                        onClicked: cell.entry.act()
                    }
                }

                Text {
                    objectName: "label"
                    text: cell.entry.label
                    width: Math.min(implicitWidth, 40)
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: foregroundColor
                    visible: enableTabButtonText && cell.entry.act !== null
                }
            }
        }
    }
}
