import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The common part of the network drawers: the stored networks with their
// kind, either one to choose (networkChosen) or several to tick and
// confirm (checkable). Closes only by a choice, a confirmation or cancel().
Drawer {
    id: drawer

    property string title: "Select Network"
    // Which network types are offered (empty: all).
    property var types: []
    property bool checkable: false
    property string confirmText: "OK"
    // The ticks of a checkable list, by network name.
    property var checked: ({})
    readonly property var networks: offered(networkNames, networkTypes, types)

    signal networkChosen(string network)
    signal confirmed(var networks)

    edge: Qt.RightEdge
    width: parent ? Math.min(parent.width, 420) : 420
    height: parent ? parent.height : 480
    interactive: false
    // Escape cancels like the Cancel button, so an opener's cancel() runs.
    closePolicy: Popup.NoAutoClose
    modal: true
    Shortcut {
        objectName: "escapeShortcut"
        sequence: StandardKey.Cancel
        enabled: drawer.opened
        onActivated: drawer.cancel()
    }

    function offered(names, kinds, wanted) {
        var out = []
        for (var i = 0; i < names.length; i++)
            if (wanted.length === 0 || wanted.indexOf(Number(kinds[i])) >= 0)
                out.push(String(names[i]))
        return out
    }
    function kindName(network) {
        var type = networkType(network)
        if (type < 5) return "CCIR 493-4"
        if (type === 5) return "AQC-ALE"
        if (type === 6) return "ALE"
        return "QUENDAR"
    }
    function cancel() {
        close()
    }
    function choose(network) {
        close()
        networkChosen(network)
    }
    function setChecked(network, on) {
        var copy = {}
        for (var k in checked)
            copy[k] = checked[k]
        copy[network] = on
        checked = copy
    }
    function confirm() {
        var chosen = []
        for (var i = 0; i < networks.length; i++)
            if (checked[networks[i]] === true)
                chosen.push(networks[i])
        close()
        confirmed(chosen)
    }

    background: Rectangle { color: backgroundColor2 }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ToolBar {
            Layout.fillWidth: true
            background: Rectangle { color: product_color }
            RowLayout {
                anchors.fill: parent
                ToolButton {
                    objectName: "cancelButton"
                    text: "Cancel"
                    onClicked: drawer.cancel()
                }
                Label {
                    objectName: "drawerTitle"
                    text: drawer.title
                    color: foregroundColor
                    font.pixelSize: 16
                    elide: Text.ElideRight
                    horizontalAlignment: Qt.AlignHCenter
                    Layout.fillWidth: true
                }
                ToolButton {
                    objectName: "confirmButton"
                    visible: drawer.checkable
                    text: drawer.confirmText
                    onClicked: drawer.confirm()
                }
            }
        }
        Label {
            objectName: "emptyNote"
            visible: drawer.networks.length === 0
            text: "No networks. Add them under Settings."
            color: foregroundColor2
            padding: 12
        }
        ListView {
            id: networkList
            objectName: "networkList"
            clip: true
            model: drawer.networks
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                objectName: "networkRow" + index
                width: networkList.width
                onClicked: {
                    if (drawer.checkable)
                        drawer.setChecked(modelData, drawer.checked[modelData] !== true)
                    else
                        drawer.choose(modelData)
                }
                contentItem: RowLayout {
                    CheckBox {
                        objectName: "networkCheck"
                        visible: drawer.checkable
                        checked: drawer.checked[modelData] === true
                        onToggled: drawer.setChecked(modelData, checked)
                    }
                    Label {
                        text: modelData
                        textFormat: Text.PlainText
                        font.bold: true
                        color: foregroundColor
                        Layout.fillWidth: true
                    }
                    Label {
                        text: drawer.kindName(modelData)
                        color: foregroundColor2
                    }
                }
            }
        }
    }
}
