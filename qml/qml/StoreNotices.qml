import QtQuick 2.12
import QtQuick.Controls 2.12

// Store files that could not be read when the program started: each was
// moved aside and kept, and a fresh store is in its place. The notice says
// which store, what was lost, where the damaged file lies and how to get it
// back. The bridge keeps every such notice (the window's own stores are
// checked before the window loads, the engine's as the engine starts): they
// are told once the engine link first opens, and again whenever another
// comes; the window's own failures to read its settings store join them.
// The operator closes the notice; nothing here changes a store.
Dialog {
    id: notices
    objectName: "storeNotices"

    title: "Damaged Store Files"
    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 40 : 640, 640)
    standardButtons: Dialog.Ok
    closePolicy: Popup.NoAutoClose

    // What the operator has been told, oldest first: the bridge's notices,
    // then the window's own.
    property var told: []
    property var local: []
    readonly property string text: told.join("\n\n")

    function listOf(values) {
        var out = []
        if (values)
            for (var i = 0; i < values.length; i++)
                out.push(String(values[i]))
        return out
    }

    // The notices as they stand; opens when one is new.
    function refresh() {
        var all = listOf(backend_stub.storeNotices()).concat(local)
        if (all.length === told.length)
            return
        told = all
        open()
    }

    // A store the window itself could not read.
    function tell(notice) {
        local = local.concat([String(notice)])
        refresh()
    }

    contentItem: ScrollView {
        implicitHeight: Math.min(noticeText.implicitHeight, 400)
        clip: true
        Label {
            id: noticeText
            objectName: "storeNoticesText"
            width: notices.availableWidth
            text: notices.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }

    property Connections engineLink: Connections {
        target: backend_stub
        function onCtrlConnected() { notices.refresh() }
        function onStoreDamaged(notice) { notices.refresh() }
    }
}
