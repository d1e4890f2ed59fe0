import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// A reference of common selective-calling frequencies.
Page {
    id: infoPage
    objectName: "infoPage"
    title: "SelCall Frequency Info"
    background: Rectangle { color: backgroundColor }

    // Each row: kHz, sideband and region, and whether it is a popular one.
    readonly property var blocks: [
        { title: "Selective Calling for Voice SSB", region: "North America (incidental tones for selective calling)",
          rows: [["1991.0", "USB North America"], ["3845.0", "USB North America", true],
                 ["5403.5", "USB North America", true], ["7195.0", "USB International", true],
                 ["14342.5", "USB International", true], ["18157.5", "USB International", true],
                 ["21427.5", "USB International"], ["28327.5", "USB International"],
                 ["50161.0", "USB International"], ["144161.0", "USB International"]] },
        { title: "Selective Calling for Voice SSB", region: "Europe-Africa-Asia-Australia-NZ",
          rows: [["1846.0", "USB International"], ["3795.0", "USB International", true],
                 ["5355.0", "USB International", false, true], ["7195.0", "USB International", true],
                 ["10144.0", "USB International", true], ["14342.5", "USB International", true],
                 ["18157.5", "USB International", true], ["21427.5", "USB International"],
                 ["24977.5", "USB International"], ["28327.5", "USB International"],
                 ["50161.0", "USB International"], ["144161.0", "USB International"]] },
        { title: "Selective Calling for Texting/ Data/ CW", region: "International and North America",
          rows: [["1835.0", "USB International"], ["3585.0", "USB International"],
                 ["5346.5", "USB North America"], ["5355.0", "USB International (no USA)"],
                 ["7040.5", "USB International"], ["7100.0", "USB North America"],
                 ["10144.0", "USB International"], ["14094.0", "USB International"],
                 ["18104.0", "USB International"], ["21094.0", "USB International"],
                 ["28144.0", "USB International"], ["50161.0", "USB International"],
                 ["144161.0", "USB International"]],
          footnote: "(Dial or Window Frequency Upper Sideband)" }
    ]

    // Popular frequencies are bold and marked with a star.
    function blockText(block) {
        var html = "<b>" + block.title + "</b><br><i>" + block.region + "</i><br>"
        for (var i = 0; i < block.rows.length; i++) {
            var row = block.rows[i]
            var line = row[0] + " kHz " + row[1]
            if (row[2] === true)
                line = "<b>" + line + " *</b>"
            else if (row[3] === true)
                line = "<b>" + line + "</b>"
            html += line + "<br>"
        }
        if (block.footnote)
            html += "<br>" + block.footnote
        return html
    }

    Keys.onPressed: {
        if (event.key === Qt.Key_Backspace || event.key === Qt.Key_Delete) {
            if (StackView.view)
                StackView.view.pop()
            event.accepted = true
        }
    }

    header: ToolBar {
        Label {
            anchors.centerIn: parent
            text: infoPage.title
            font.bold: true
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.height + 20
        clip: true
        Column {
            id: column
            x: 10
            y: 10
            spacing: 16
            Repeater {
                model: infoPage.blocks
                delegate: Text {
                    objectName: "infoBlock" + index
                    textFormat: Text.RichText
                    color: foregroundColor
                    text: infoPage.blockText(modelData)
                }
            }
        }
    }

    Component.onCompleted: stop_alerts()
}
