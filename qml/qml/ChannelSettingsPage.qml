import QtQuick 2.12
import QtQuick.Controls 2.12

// Stand-in of the "Channels" settings page (its own issue builds it); the
// band groups that set the channels' enables open from here.
SettingsSubPage {
    id: channelPage
    objectName: "channelSettingsPage"
    title: "Channels"

    Button {
        objectName: "bandsButton"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 20
        text: "Bands"
        ToolTip.text: "Band groups: the receive and transmit enables of the channels inside them"
        ToolTip.visible: hovered
        onClicked: {
            if (channelPage.StackView.view)
                channelPage.StackView.view.push("qrc:/qml/BandSettingsPage.qml")
        }
    }
}
