import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import QtQuick.LocalStorage 2.0

// The engine settings that belong to no other page (scan and call-monitor
// times, listen before transmit, tune tone, transmit audio delay, activity
// reporting, debug logging) and the interface's own preferences (history
// lengths, log buffer, pop-ups, dark mode, button bar, quick-recall
// channel buttons).
SettingsSubPage {
    id: otherPage
    objectName: "otherSettings"
    title: "Other Settings"

    property bool reportingFeature: false

    EngineSettings {
        id: engine
        keys: ["LbtTimeout", "EnableLbt", "reporting", "TxTunePreamble", "TuneToneAmplitude",
               "TxTuneGap", "SilencePreamble", "CallListenTime", "myHfLinkCall",
               "sharesReportingKey", "sharesReportingUrl", "AutoScanTimeout", "sortChansByNetwork",
               "enableDebug", "enableExtraDebug", "hfLinkReportHost"]
        onReceived: otherPage.settingReceived(name, value)
        Component.onCompleted: {
            var captions = {
                "LbtTimeout": "Listen Before Transmit Time", "EnableLbt": "Listen Before Transmit",
                "reporting": "Activity Reporting", "TxTunePreamble": "TX Tune Tone",
                "TuneToneAmplitude": "TX Tune Amplitude", "TxTuneGap": "TX Tune Gap",
                "SilencePreamble": "TX Audio Delay", "CallListenTime": "Call Monitor Time",
                "myHfLinkCall": "HFLINK Report Call sign", "sharesReportingKey": "SHARES Report Key",
                "sharesReportingUrl": "SHARES Report URL", "AutoScanTimeout": "Auto Scan Time",
                "sortChansByNetwork": "Sort Channels By Network", "enableDebug": "Debug in log",
                "enableExtraDebug": "Extra Debug in log", "hfLinkReportHost": "HFLINK Report Host"
            }
            for (var key in captions)
                describe(key, captions[key])
        }
    }
    readonly property var storeDefaults: [
        ["messageHistory", 1000], ["callHistoryCount", 100], ["logBufferLines", 100],
        ["AleSoundingDialog", 1], ["AutoAddContacts", 1], ["useDarkMode", 0],
        ["UILeftButtonBar", 0], ["enableVersionManager", 1], ["recentsViewLogMySoundings", 0],
        ["DisplayInboundCallView", 1],
        ["quickRadioChannelButton1Name", "None"], ["quickRadioChannelButton1Chan", "None"],
        ["quickRadioChannelButton2Name", "None"], ["quickRadioChannelButton2Chan", "None"],
        ["quickRadioChannelButton3Name", "None"], ["quickRadioChannelButton3Chan", "None"],
        ["quickRadioChannelButton4Name", "None"], ["quickRadioChannelButton4Chan", "None"]
    ]
    property var channelChoices: ["None"]

    function flag(checked) { return checked ? 1 : 0 }
    function integerOf(value) {
        var n = parseInt(String(value), 10)
        return isFinite(n) ? n : NaN
    }

    // ---- the reporting fields ----

    // Stores the value of an engine setting the operator changed (loaded,
    // and different from the stored value); `then` runs once the store kept
    // it: the live request goes only with a value that stands.
    function storeSetting(key, text, then) { return engine.store(key, text, then) }

    // `leaving`: the page is going, and its error dialog with it. Text
    // equal to the stored value stores nothing.
    // An address is taken only when the reports would post to it ("None"
    // switches them off); "http:/host" and the like would be stored and then
    // never used.
    function applySharesUrl(text, leaving) {
        if (!engine.loaded("sharesReportingUrl") || text === engine.value("sharesReportingUrl"))
            return
        var valid = text.indexOf("None") === 0 || backend_stub.reportUrlUsable(text)
        var url = valid ? text : "None"
        // The window hands a stored URL or key to the link controller, also
        // when the page is gone before the store answers.
        engine.store("sharesReportingUrl", url)
        if (!valid && !leaving)
            urlErrorDialog.open()
    }
    function applySharesKey(text) {
        var key = text.replace(/[\r\n]/g, "")
        engine.store("sharesReportingKey", key)
    }
    function applyHfLinkCall(text) {
        engine.store("myHfLinkCall", text === "" ? "NOCALL" : text.toUpperCase())
    }
    // The host the HFLink lines are posted to; an empty field sends none
    // ("None"). Only a host name or address with an optional port is taken,
    // as the reports check it.
    function applyHfLinkHost(text) {
        text = text.trim()
        if (!engine.loaded("hfLinkReportHost"))
            return
        if (text !== "" && text !== "None" && !backend_stub.reportHostUsable(text)) {
            hfLinkHostError.text = "The HFLINK report host is a host name or address, with a port"
                                   + " after a colon where needed (hflink.example.net or 192.168.1.5:8080)."
            return
        }
        hfLinkHostError.text = ""
        var stored = engine.value("hfLinkReportHost")
        if ((text === "" || text === "None") && (stored === "" || stored === "None"))
            return
        engine.store("hfLinkReportHost", text === "" ? "None" : text)
    }

    // ---- quick-recall buttons ----

    function setQuickName(button, text) {
        var name = text.toUpperCase()
        main["quickRadioChannelButton" + button + "Name"] = name
        configStore("quickRadioChannelButton" + button + "Name", name)
    }
    function setQuickChannel(button, channel) {
        main["quickRadioChannelButton" + button + "Chan"] = channel
        configStore("quickRadioChannelButton" + button + "Chan", channel)
    }

    // ---- loading ----

    function settingReceived(name, value) {
        if (value === undefined || value === null || String(value) === "")
            return
        var text = String(value)
        var n = integerOf(text)
        var spins = { "LbtTimeout": lbtTime, "TxTunePreamble": tuneTone,
                      "TuneToneAmplitude": tuneAmplitude, "TxTuneGap": tuneGap,
                      "SilencePreamble": audioDelay, "CallListenTime": callMonitor,
                      "AutoScanTimeout": autoScan }
        var boxes = { "EnableLbt": lbtBox, "sortChansByNetwork": sortBox,
                      "enableDebug": debugBox, "enableExtraDebug": extraDebugBox }
        if (spins[name] !== undefined) {
            if (isFinite(n))
                spins[name].value = n
        } else if (boxes[name] !== undefined) {
            if (isFinite(n))
                boxes[name].checked = n !== 0
        } else if (name === "reporting") {
            if (isFinite(n)) {
                reportingBox.checked = n !== 0
                backend_stub.set_reporting(reportingBox.checked)
            }
        } else if (name === "myHfLinkCall") {
            hfLinkField.text = text === "NOCALL" ? "" : text
        } else if (name === "hfLinkReportHost") {
            hfLinkHostField.text = text === "None" ? "" : text
            hfLinkHostError.text = ""
        } else if (name === "sharesReportingUrl") {
            urlField.text = text
        } else if (name === "sharesReportingKey") {
            keyField.text = text
        }
    }

    Component.onCompleted: {
        channelChoices = ["None"].concat(channelNames)
        reportingFeature = backend_stub.reporting_feature()
        // Read in one transaction, applied after it: the controls store
        // what they are given.
        var stored = {}
        openConfigDb().transaction(function(tx) {
            tx.executeSql("CREATE TABLE IF NOT EXISTS SorvaneMessengerConfig(config_name TEXT UNIQUE, config_value INTEGER)")
            for (var d = 0; d < storeDefaults.length; d++)
                tx.executeSql("INSERT OR IGNORE INTO SorvaneMessengerConfig VALUES(?, ?)", storeDefaults[d])
            for (var r = 0; r < storeDefaults.length; r++) {
                var rs = tx.executeSql("SELECT * FROM SorvaneMessengerConfig WHERE config_name = ?",
                                       [storeDefaults[r][0]])
                if (rs.rows.length > 0)
                    stored[storeDefaults[r][0]] = rs.rows.item(0).config_value
            }
        })
        autoAddContacts = integerOf(stored["AutoAddContacts"]) !== 0
        darkModeBox.checked = integerOf(stored["useDarkMode"]) === 1
        buttonBarCombo.currentIndex = integerOf(stored["UILeftButtonBar"]) ? 0 : 1
        inboundViewBox.checked = integerOf(stored["DisplayInboundCallView"]) !== 0
        displayInboundCallView = inboundViewBox.checked
        mySoundingsBox.checked = integerOf(stored["recentsViewLogMySoundings"]) !== 0
        recentsViewLogMySoundings = mySoundingsBox.checked
        soundingPopupBox.checked = integerOf(stored["AleSoundingDialog"]) !== 0
        ale_sounding_dialog = soundingPopupBox.checked
        // Shown as stored, the window's larger defaults included; only the
        // operator's own change is stored.
        var history = integerOf(stored["messageHistory"])
        if (isFinite(history))
            messageHistorySpin.showStored(history)
        var calls = integerOf(stored["callHistoryCount"])
        if (isFinite(calls))
            callHistorySpin.showStored(calls)
        var lines = integerOf(stored["logBufferLines"])
        if (isFinite(lines)) {
            logBufferSpin.showStored(lines)
            gLogBufferLength = lines
        }
        for (var b = 0; b < quickButtons.count; b++) {
            var row = quickButtons.itemAt(b)
            var name = String(stored["quickRadioChannelButton" + (b + 1) + "Name"])
            row.nameText = name === "None" || name === "undefined" ? "" : name
            row.selectChannel(String(stored["quickRadioChannelButton" + (b + 1) + "Chan"]))
        }
        stop_alerts()
    }

    // A field still being edited when the page goes is applied; one left
    // as loaded stores nothing.
    Component.onDestruction: {
        applySharesUrl(urlField.text, true)
        if (engine.loaded("sharesReportingKey") && keyField.text !== engine.value("sharesReportingKey"))
            applySharesKey(keyField.text)
    }

    Dialog {
        id: urlErrorDialog
        objectName: "urlErrorDialog"
        title: "URL Setting Error"
        anchors.centerIn: parent
        width: 320
        modal: true
        standardButtons: Dialog.Ok
        contentItem: Row {
            spacing: 10
            Label { text: "\u26A0"; color: "#FF9800"; font.pixelSize: 24 }
            Column {
                Label { text: "Invalid URL"; font.bold: true }
                Label { objectName: "urlErrorText"; text: "Reporting URLs must be valid\nhttp/https URLs" }
            }
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: content.height + 20
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 8

            SettingSpinBox {
                id: autoScan
                objectName: "autoScanSpin"
                title: "Auto Scan Time (secs)"
                from: 0; to: 300; stepSize: 10; value: 0
                enabled: engine.loaded("AutoScanTimeout")
                onValueEdited: storeSetting("AutoScanTimeout", String(value), function(v) { backend_stub.set_auto_scan_timeout(Number(v) * 1000) })
            }
            SettingSpinBox {
                id: callMonitor
                objectName: "callMonitorSpin"
                title: "Call Monitor Time (secs)"
                from: 0; to: 300; stepSize: 10; value: 0
                enabled: engine.loaded("CallListenTime")
                onValueEdited: storeSetting("CallListenTime", String(value), function(v) { backend_stub.set_call_listen_timeout(Number(v) * 1000) })
            }
            CheckBox {
                id: lbtBox
                objectName: "lbtBox"
                text: "Enable Listen Before Transmit (LBT)"
                enabled: engine.loaded("EnableLbt")
                onToggled: storeSetting("EnableLbt", String(flag(checked)), function(v) { backend_stub.set_lbt_enable(v === "1") })
            }
            CheckBox {
                id: sortBox
                objectName: "sortBox"
                text: "Sort Channels By Network"
                enabled: engine.loaded("sortChansByNetwork")
                onToggled: storeSetting("sortChansByNetwork", String(flag(checked)))
            }
            CheckBox {
                id: debugBox
                objectName: "debugBox"
                text: "Enable Debug in log"
                enabled: engine.loaded("enableDebug")
                onToggled: storeSetting("enableDebug", String(flag(checked)))
            }
            CheckBox {
                id: extraDebugBox
                objectName: "extraDebugBox"
                text: "Enable Extra Debug in log"
                enabled: engine.loaded("enableExtraDebug")
                onToggled: storeSetting("enableExtraDebug", String(flag(checked)))
            }
            SettingSpinBox {
                id: lbtTime
                objectName: "lbtTimeSpin"
                title: "Listen Before Transmit Time (seconds)"
                from: 0; to: 10; stepSize: 1; value: 3
                enabled: engine.loaded("LbtTimeout")
                onValueEdited: storeSetting("LbtTimeout", String(value), function(v) { backend_stub.set_lbt_timeout(Number(v) * 1000) })
            }
            SettingSpinBox {
                id: tuneTone
                objectName: "tuneToneSpin"
                title: "TX Tune Tone (msecs)"
                from: 0; to: 4000; stepSize: 100; value: 200
                enabled: engine.loaded("TxTunePreamble")
                onValueEdited: storeSetting("TxTunePreamble", String(value), function(v) { backend_stub.set_tune_preamble(Number(v)) })
            }
            SettingSpinBox {
                id: tuneAmplitude
                objectName: "tuneAmplitudeSpin"
                title: "TX Tune Amplitude (%)"
                from: 0; to: 100; stepSize: 1; value: 32
                enabled: engine.loaded("TuneToneAmplitude")
                onValueEdited: storeSetting("TuneToneAmplitude", String(value))
            }
            SettingSpinBox {
                id: tuneGap
                objectName: "tuneGapSpin"
                title: "TX Tune Gap (msecs)"
                from: 0; to: 4000; stepSize: 100; value: 200
                enabled: engine.loaded("TxTuneGap")
                onValueEdited: storeSetting("TxTuneGap", String(value), function(v) { backend_stub.set_tune_gap(Number(v)) })
            }
            SettingSpinBox {
                id: audioDelay
                objectName: "audioDelaySpin"
                title: "TX Audio Delay (msecs)"
                from: 0; to: 1000; stepSize: 10; value: 100
                enabled: engine.loaded("SilencePreamble")
                onValueEdited: storeSetting("SilencePreamble", String(value), function(v) { backend_stub.set_silence_preamble(Number(v)) })
            }

            GroupBox {
                objectName: "reportingGroup"
                title: "Activity Reporting"
                visible: otherPage.reportingFeature
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    CheckBox {
                        id: reportingBox
                        objectName: "reportingBox"
                        text: "Enable"
                        enabled: engine.loaded("reporting")
                        onToggled: storeSetting("reporting", String(flag(checked)), function(v) { backend_stub.set_reporting(v === "1") })
                    }
                    Label { text: "SHARES Report URL"; color: foregroundColor }
                    TextField {
                        id: urlField
                        objectName: "urlField"
                        enabled: engine.loaded("sharesReportingUrl")
                        maximumLength: 80
                        Layout.fillWidth: true
                        onEditingFinished: otherPage.applySharesUrl(text, false)
                    }
                    Label { text: "SHARES Report Key"; color: foregroundColor }
                    TextField {
                        id: keyField
                        objectName: "keyField"
                        enabled: engine.loaded("sharesReportingKey")
                        maximumLength: 80
                        echoMode: TextInput.Password
                        Layout.fillWidth: true
                        onEditingFinished: otherPage.applySharesKey(text)
                    }
                    Label { text: "HFLINK Report Call sign"; color: foregroundColor }
                    TextField {
                        id: hfLinkField
                        objectName: "hfLinkField"
                        enabled: engine.loaded("myHfLinkCall")
                        maximumLength: 12
                        validator: RegExpValidator { regExp: /[A-Za-z0-9]{0,12}/ }
                        onEditingFinished: otherPage.applyHfLinkCall(text)
                    }
                    Label { text: "HFLINK Report Host"; color: foregroundColor }
                    TextField {
                        id: hfLinkHostField
                        objectName: "hfLinkHostField"
                        enabled: engine.loaded("hfLinkReportHost")
                        maximumLength: 261
                        placeholderText: "none: no HFLINK reports"
                        Layout.fillWidth: true
                        onEditingFinished: otherPage.applyHfLinkHost(text)
                    }
                    Label {
                        id: hfLinkHostError
                        objectName: "hfLinkHostError"
                        visible: text !== ""
                        color: "#F44336"
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }

            SettingSpinBox {
                id: callHistorySpin
                objectName: "callHistorySpin"
                title: "Call History"
                from: 1; to: 511; stepSize: 1; value: 100
                onValueEdited: configStore("callHistoryCount", value)
            }
            SettingSpinBox {
                id: messageHistorySpin
                objectName: "messageHistorySpin"
                title: "Message History"
                from: 1; to: 1000000; stepSize: 100; value: 1000
                onValueEdited: configStore("messageHistory", value)
            }
            SettingSpinBox {
                id: logBufferSpin
                objectName: "logBufferSpin"
                title: "Log Buffer Length (lines)"
                from: 1; to: 200; stepSize: 10; value: 100
                onValueEdited: {
                    gLogBufferLength = value
                    configStore("logBufferLines", value)
                }
            }
            CheckBox {
                id: soundingPopupBox
                objectName: "soundingPopupBox"
                text: "Enable ALE Sounding Popup Dialog"
                onToggled: {
                    ale_sounding_dialog = checked
                    configStore("AleSoundingDialog", flag(checked))
                }
            }

            GroupBox {
                title: "UI Options"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    CheckBox {
                        id: inboundViewBox
                        objectName: "inboundViewBox"
                        text: "Display Inbound Call View"
                        onToggled: {
                            displayInboundCallView = checked
                            configStore("DisplayInboundCallView", flag(checked))
                        }
                    }
                    CheckBox {
                        id: darkModeBox
                        objectName: "darkModeBox"
                        text: "Dark Mode"
                        onToggled: {
                            app_dark_mode = checked
                            backend_stub.setUiModeDark(app_dark_mode)
                            configStore("useDarkMode", flag(checked))
                        }
                    }
                    ComboBox {
                        id: buttonBarCombo
                        objectName: "buttonBarCombo"
                        model: ["Button Bar Left", "Button Bar Bottom"]
                        onActivated: {
                            leftButtonBar = currentText === "Button Bar Left"
                            configStore("UILeftButtonBar", flag(leftButtonBar))
                        }
                    }
                }
            }

            GroupBox {
                title: "Recents View Settings"
                Layout.fillWidth: true
                CheckBox {
                    id: mySoundingsBox
                    objectName: "mySoundingsBox"
                    text: "Include My Soundings"
                    onToggled: {
                        recentsViewLogMySoundings = checked
                        configStore("recentsViewLogMySoundings", flag(checked))
                    }
                }
            }

            GroupBox {
                title: "Quick Recall Channel Buttons"
                Layout.fillWidth: true
                Column {
                    spacing: 4
                    Repeater {
                        id: quickButtons
                        model: 4
                        delegate: Row {
                            objectName: "quickButton" + (index + 1)
                            spacing: 6
                            property alias nameText: nameField.text
                            property alias channelCombo: channelCombo
                            function selectChannel(channel) {
                                channelCombo.currentIndex = otherPage.channelChoices.indexOf(channel)
                            }
                            TextField {
                                id: nameField
                                objectName: "nameField"
                                maximumLength: 10
                                validator: RegExpValidator { regExp: /[A-Za-z0-9 ]{0,10}/ }
                                onEditingFinished: otherPage.setQuickName(index + 1, text)
                            }
                            ComboBox {
                                id: channelCombo
                                objectName: "channelCombo"
                                model: otherPage.channelChoices
                                onActivated: otherPage.setQuickChannel(index + 1, currentText)
                            }
                        }
                    }
                }
            }

            GroupBox {
                title: "Software Version"
                Layout.fillWidth: true
                Label { objectName: "versionLabel"; text: build_version; color: foregroundColor }
            }
        }
    }
}
