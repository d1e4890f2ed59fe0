import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The fifteen fields of an ICS-213 general message. None may hold ";" (the
// form travels as ";"-separated text); characters beyond ASCII are left
// out when the text is built. A received form shows its fields as plain
// text.
ColumnLayout {
    id: form
    spacing: 4

    readonly property var inputs: [incident, toName, fromName, subject, date, time, message,
                                   approvedName, approvedSignature, approvedTitle, reply,
                                   repliedName, repliedSignature, repliedTitle, dateTime]

    function formText() {
        var parts = ["ICS213"]
        for (var i = 0; i < inputs.length; i++)
            parts.push(String(inputs[i].text).replace(/[^\x00-\x7F]/g, ""))
        return parts.join(";")
    }
    function fill(data) {
        var tokens = String(data).split(";")
        for (var i = 0; i < inputs.length; i++)
            inputs[i].setText(i + 1 < tokens.length ? tokens[i + 1] : "")
    }

    component Line: ColumnLayout {
        property alias label: caption.text
        property alias text: input.text
        property alias placeholderText: input.placeholderText
        property alias maximumLength: input.maximumLength
        function setText(t) { input.text = t }
        Layout.fillWidth: true
        spacing: 1
        Label { id: caption; font.bold: true; visible: text !== "" }
        TextField {
            id: input
            objectName: parent.objectName + "Input"
            selectByMouse: true
            validator: RegExpValidator { regExp: /[^;]*/ }
            Layout.fillWidth: true
        }
    }
    // Keeps its previous text when an edit would pass the limit or puts a
    // ";" before the cursor.
    component Area: ColumnLayout {
        property alias label: caption.text
        property alias text: area.text
        property alias placeholderText: area.placeholderText
        property int limit: 100
        property int lines: 2
        property string previous: ""
        function setText(t) {
            previous = t
            area.text = t
        }
        Layout.fillWidth: true
        spacing: 1
        Label { id: caption; font.bold: true }
        FontMetrics { id: metrics; font: area.font }
        TextArea {
            id: area
            objectName: parent.objectName + "Input"
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            Layout.fillWidth: true
            Layout.minimumHeight: parent.lines * metrics.lineSpacing + topPadding + bottomPadding
            background: Rectangle { color: "transparent"; border.width: 1; border.color: area.palette.mid }
            Keys.onTabPressed: nextItemInFocusChain().forceActiveFocus()
            onTextChanged: {
                var cursor = cursorPosition
                if (text.length > parent.limit || (cursor > 0 && text.charAt(cursor - 1) === ";")) {
                    var keep = parent.previous
                    text = keep
                    cursorPosition = Math.min(cursor > 0 ? cursor - 1 : 0, keep.length)
                    return
                }
                parent.previous = text
            }
        }
    }

    Label {
        text: "GENERAL MESSAGE (ICS 213)"
        font.bold: true
        Layout.alignment: Qt.AlignHCenter
    }
    Line { id: incident; objectName: "incident"; label: " 1. Incident Name (Optional): "; placeholderText: "INCIDENT NAME"; maximumLength: 40 }
    Area { id: toName; objectName: "toName"; label: " 2. To (Name and Position): "; placeholderText: "TO NAME AND POSITION" }
    Area { id: fromName; objectName: "fromName"; label: " 3. From (Name and Position): "; placeholderText: "FROM NAME AND POSITION" }
    Area { id: subject; objectName: "subject"; label: " 4. Subject: "; placeholderText: "SUBJECT" }
    RowLayout {
        Line { id: date; objectName: "date"; label: " 5. Date: "; placeholderText: "DATE"; maximumLength: 15 }
        Line { id: time; objectName: "time"; label: " 6. Time: "; placeholderText: "TIME"; maximumLength: 15 }
    }
    Area { id: message; objectName: "message"; label: " 7. Message: "; placeholderText: "MESSAGE"; limit: 1000; lines: 8 }
    RowLayout {
        Line { id: approvedName; objectName: "approvedName"; label: " 8. Approved by:"; placeholderText: "NAME"; maximumLength: 25 }
        Line { id: approvedSignature; objectName: "approvedSignature"; label: " Signature:"; placeholderText: "SIGNATURE"; maximumLength: 25 }
        Line { id: approvedTitle; objectName: "approvedTitle"; label: " Position/Title:"; placeholderText: "POSITION/TITLE"; maximumLength: 25 }
    }
    Area { id: reply; objectName: "reply"; label: " 9. Reply: "; placeholderText: "REPLY"; limit: 1000; lines: 6 }
    RowLayout {
        Line { id: repliedName; objectName: "repliedName"; label: " 10. Replied by:"; placeholderText: "NAME"; maximumLength: 25 }
        Line { id: repliedSignature; objectName: "repliedSignature"; label: " Signature:"; placeholderText: "SIGNATURE"; maximumLength: 25 }
        Line { id: repliedTitle; objectName: "repliedTitle"; label: " Position/Title:"; placeholderText: "POSITION/TITLE"; maximumLength: 25 }
    }
    RowLayout {
        Label { text: " ICS 213 "; font.bold: true; padding: 4; background: Rectangle { border.width: 1 } }
        Line { id: dateTime; objectName: "dateTime"; label: " Date/Time: "; placeholderText: "DATE"; maximumLength: 25 }
    }
}
