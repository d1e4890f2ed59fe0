import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// A contact's details, new or changed. The addresses hold one entry per
// network (entries separated by ",", several addresses on one network by
// ";"), the networks their names separated by ",".
Dialog {
    id: form

    // Empty for a new contact; the stored name when changing one.
    property string origName: ""
    property string errorText: ""

    signal stored()

    anchors.centerIn: parent
    modal: true
    title: origName === "" ? "New Contact" : "Edit Contact"
    standardButtons: Dialog.Save | Dialog.Cancel

    readonly property var fieldNames: ["name", "addresses", "networks", "title", "state", "country",
                                       "grid", "gpsloc", "rig", "power", "antenna", "notes", "avatar"]
    readonly property var captions: ["Name", "Addresses", "Networks", "Title", "State", "Country",
                                     "Grid", "GPS", "Rig", "Power", "Antenna", "Notes", "Picture"]
    property var values: ({})

    function field(key) {
        var v = values[key]
        return v === undefined ? "" : String(v)
    }
    function setFields(fields) {
        var v = {}
        for (var i = 0; i < fieldNames.length; i++)
            v[fieldNames[i]] = fields[fieldNames[i]] !== undefined ? String(fields[fieldNames[i]]) : ""
        values = v
        aqcBox.checked = fields.aqc === true
    }
    function openNew(address, network) {
        origName = ""
        setFields({ "addresses": address, "networks": network })
        open()
    }
    function openEdit(fields) {
        origName = fields.name
        setFields(fields)
        open()
    }

    // 0 stored; otherwise errorText says why (nothing is stored then).
    function save() {
        var v = values
        var now = Math.floor(Date.now() / 1000)
        var result
        if (field("name").trim() === "" || field("addresses").trim() === "") {
            errorText = "A contact needs a name and an address!"
            return -3
        }
        if (origName === "")
            result = contactModel.newContact(field("addresses"), field("networks"), "", 0, 0, 0, now,
                                             field("name"), field("title"), field("state"),
                                             field("country"), field("grid"), field("gpsloc"),
                                             field("rig"), field("power"), field("antenna"),
                                             field("notes"), field("avatar"), aqcBox.checked)
        else
            result = contactModel.modContact(field("addresses"), field("networks"), "", 0, 0, 0, now,
                                             origName, field("name"), field("title"), field("state"),
                                             field("country"), field("grid"), field("gpsloc"),
                                             field("rig"), field("power"), field("antenna"),
                                             field("notes"), field("avatar"), aqcBox.checked,
                                             true, true)
        if (result === -1 && origName === "")
            errorText = "Contact already exists!"
        else if (result !== 0)
            errorText = "Could not store the contact: " + (contactModel.storeFailure() !== ""
                                                           ? contactModel.storeFailure()
                                                           : "check its addresses.")
        else
            errorText = ""
        if (result === 0) {
            // The row shows the link quality the store holds for it.
            main_window.events.contactSaved(field("addresses"), now)
            stored()
        }
        return result
    }

    ScrollView {
        implicitWidth: 360
        implicitHeight: 360
        clip: true
        GridLayout {
            columns: 2
            Repeater {
                model: form.fieldNames.length
                delegate: RowLayout {
                    Layout.columnSpan: 2
                    Label { text: form.captions[index]; Layout.preferredWidth: 90 }
                    TextField {
                        objectName: "contactField_" + form.fieldNames[index]
                        text: form.field(form.fieldNames[index])
                        Layout.fillWidth: true
                        onTextEdited: {
                            var v = {}
                            for (var key in form.values)
                                v[key] = form.values[key]
                            v[form.fieldNames[index]] = text
                            form.values = v
                        }
                    }
                }
            }
            CheckBox { id: aqcBox; objectName: "contactAqc"; text: "Prefers AQC-ALE"; Layout.columnSpan: 2 }
        }
    }

    onAccepted: {
        if (save() !== 0)
            errorDialog.open()
    }

    AppDialog {
        id: errorDialog
        objectName: "contactErrorDialog"
        parent: form.parent
        title: "Contact"
        text: form.errorText
        standardButtons: Dialog.Ok
    }
}
