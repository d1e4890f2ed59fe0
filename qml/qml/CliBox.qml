import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// The command palette's view: the operator types a few letters, picks a
// ranked entry, and is led through the questions the bridge asks. Every
// palette listens to the same bridge signals.
Popup {
    id: box

    property string initialText: ""
    // Set while the view empties the field itself: no query then.
    property bool clearing: false

    width: 500
    height: 300
    modal: true
    dim: false
    focus: true

    function clearField() {
        clearing = true
        field.text = ""
        clearing = false
    }
    function open(initCmd) {
        clearField()
        list.positionViewAtBeginning()
        field.forceActiveFocus()
        backend_stub.cliCmdQuery("")
        visible = true
        if (initCmd !== undefined && initCmd !== "") {
            backend_stub.cliCmdExecute(initCmd)
            clearField()
        }
    }
    function close() {
        backend_stub.initCliCmds()
        visible = false
        returnFocus()
    }
    function returnFocus() {
        if (typeof contactStack !== "undefined" && contactStack.currentItem)
            contactStack.currentItem.forceActiveFocus()
    }
    function move(step) {
        if (entries.count === 0)
            return
        list.currentIndex = Math.max(0, Math.min(entries.count - 1, list.currentIndex + step))
    }
    function executeSelected() {
        if (list.currentIndex < 0 || list.currentIndex >= entries.count)
            return
        backend_stub.cliCmdExecute(entries.get(list.currentIndex).args)
        clearField()
    }
    function executeRow(index) {
        list.currentIndex = index
        executeSelected()
    }

    onVisibleChanged: {
        backend_stub.initCliCmds()
        if (!visible)
            returnFocus()
    }

    Connections {
        target: backend_stub
        function onCliCmdResults(matches) {
            entries.clear()
            if (matches.length > 0)
                box.initialText = matches[0]
            for (var i = 1; i + 1 < matches.length; i += 2)
                entries.append({ "cmd": String(matches[i]), "args": String(matches[i + 1]) })
            list.currentIndex = entries.count > 0 ? 0 : -1
            field.forceActiveFocus()
        }
        function onCliCmdDone() { box.close() }
    }

    ListModel { id: entries; objectName: "cliEntries" }

    ColumnLayout {
        anchors.fill: parent
        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: field
                objectName: "cliField"
                font.pixelSize: 18
                placeholderText: box.initialText
                Layout.fillWidth: true
                onTextChanged: if (!box.clearing) backend_stub.cliCmdQuery(text)
                Keys.onPressed: {
                    var ctrl = event.modifiers & Qt.ControlModifier
                    if (ctrl && event.key === Qt.Key_K) {
                        box.close()
                    } else if (event.key === Qt.Key_Up || (ctrl && event.key === Qt.Key_P)) {
                        box.move(-1)
                    } else if (event.key === Qt.Key_Down || (ctrl && event.key === Qt.Key_N)) {
                        box.move(1)
                    } else if (event.key === Qt.Key_Escape) {
                        box.close()
                    } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        box.executeSelected()
                    } else {
                        return
                    }
                    event.accepted = true
                }
            }
            ToolButton {
                objectName: "cliClear"
                text: "\u2715"
                implicitWidth: 25
                implicitHeight: 25
                onClicked: box.close()
            }
        }
        ListView {
            id: list
            objectName: "cliList"
            model: entries
            clip: true
            currentIndex: -1
            Layout.fillWidth: true
            Layout.fillHeight: true
            highlight: Rectangle { color: "#30808080" }
            delegate: ItemDelegate {
                width: list.width
                // The bridge escapes the texts; its <b> marks show the
                // matched letters.
                contentItem: Label { text: cmd; textFormat: Text.StyledText }
                onClicked: box.executeRow(index)
            }
        }
    }
}
