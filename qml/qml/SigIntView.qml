import QtQuick 2.12
import QtQuick.Layouts 1.12

// The engine log above the waterfall, the waterfall running only while
// `isEnabled` is set.
Item {
    id: sigIntView
    property bool isEnabled: false

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        LogView {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        SpectrumView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            isEnabled: sigIntView.isEnabled
        }
    }
}
