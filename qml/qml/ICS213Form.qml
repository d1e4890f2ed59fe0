import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import "fieldtext.js" as FieldText

// The fifteen fields of an ICS-213 general message. None may hold ";" (the
// form travels as ";"-separated text); characters beyond ASCII are left
// out when the text is built. A received form shows its fields as plain
// text, each cut to its limit; every kind of line break counts as one, a
// new line in a text area and a space in a one-line field.
ColumnLayout {
    id: form
    spacing: 4

    readonly property var inputs: [incident, toName, fromName, subject, date, time, message,
                                   approvedName, approvedSignature, approvedTitle, reply,
                                   repliedName, repliedSignature, repliedTitle, dateTime]

    // The form as it is sent.
    function formText() { return joined(true) }
    // The form as its fields show it, to fill another page with.
    function shownText() { return joined(false) }
    function joined(asciiOnly) {
        var parts = ["ICS213"]
        for (var i = 0; i < inputs.length; i++) {
            var text = bounded(inputs[i], inputs[i].text)
            parts.push(asciiOnly ? text.replace(/[^\x00-\x7F]/g, "") : text)
        }
        return parts.join(";")
    }
    function fill(data) {
        var tokens = String(data).split(";")
        for (var i = 0; i < inputs.length; i++)
            inputs[i].setText(bounded(inputs[i], i + 1 < tokens.length ? tokens[i + 1] : ""))
    }
    function bounded(input, text) { return FieldText.bounded(text, input.limit, input.lineBreak) }

    component Line: ColumnLayout {
        property alias label: caption.text
        property alias text: input.text
        property alias placeholderText: input.placeholderText
        property alias maximumLength: input.maximumLength
        readonly property int limit: input.maximumLength
        readonly property string lineBreak: " "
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
    // Keeps its previous text when an edit would pass the limit or bring in
    // a ";". The text area's document rewrites some characters it is given
    // (a carriage return becomes a new line), so a text put back by the
    // change handler could differ from what the document then holds and
    // change it again: the text is only ever set through apply(), whose own
    // change the handler lets pass.
    component Area: ColumnLayout {
        property alias label: caption.text
        property alias text: area.text
        property alias placeholderText: area.placeholderText
        property int limit: 100
        property int lines: 2
        property string previous: ""
        readonly property string lineBreak: "\n"
        property bool applying: false
        function setText(t) { apply(t, -1) }
        function apply(t, cursor) {
            applying = true
            area.text = t
            if (area.text.length > limit)
                area.text = area.text.substring(0, limit)
            previous = area.text
            if (cursor >= 0)
                area.cursorPosition = Math.min(cursor, area.length)
            applying = false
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
                if (parent.applying)
                    return
                if (text.length > parent.limit || text.indexOf(";") >= 0) {
                    parent.apply(parent.previous, cursorPosition > 0 ? cursorPosition - 1 : 0)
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
