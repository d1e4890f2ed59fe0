import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Qt.labs.settings 1.0
import com.tevok.keys 1.0

// The application window: status bar, the five page stacks with their tab
// bar, the full-screen launcher, the command box, the keyboard shortcuts,
// the start-up that opens the engine link, and the handlers of the bridge
// signals that open windows and pages or report the engine link.
Window {
    id: app_window
    objectName: "appWindow"
    visible: true
    width: 640
    height: 580
    title: build_version_full

    property alias cliBoxMain: cliBoxMain
    property alias msg_dialog: msg_dialog
    // The other notices and dialogs the pages open.
    property alias assets_dialog: assetsDialog
    property alias cw_id_dialog: cwIdDialog
    property alias traffic_dialog: trafficDialog
    property alias channel_test_dialog: channelTestDialog
    property alias tx_transfer_dialog: txTransferDialog
    property alias modem_speed_dialog: modemSpeedDialog
    property alias events: appEvents
    property alias contactStack: contactStack
    property alias load_settings: load_settings
    // The channel drawer of calls, which the call pages share.
    property alias callChannelDrawer: callSelectDrawer

    property string headsetIcon: app_dark_mode ? icon_theme_path + "headset-white.svg"
                                               : "qrc:/headset-dark.svg"
    property string microphoneIcon: app_dark_mode ? icon_theme_path + "microphone-white.svg"
                                                  : "qrc:/microphone-dark.svg"

    readonly property var stacks: [radioStack, activityStack, contactStack, keyPadStack, settingsStack]

    Settings {
        property alias x: app_window.x
        property alias y: app_window.y
        property alias width: app_window.width
        property alias height: app_window.height
    }

    // Pulled back when a former screen left it out of reach.
    onXChanged: pullBackOnScreen()
    onYChanged: pullBackOnScreen()
    function pullBackOnScreen() {
        if (x > Screen.desktopAvailableWidth - 200 || y > Screen.desktopAvailableHeight - 200) {
            x = 100
            y = 100
        }
    }

    // The window closes; the program keeps running in the tray. Without a
    // tray the window stays, so Cancel never leaves a program no one can
    // reach.
    onClosing: {
        if (!hasSystemTray)
            close.accepted = false
        exitPopup.show()
        exitPopup.raise()
    }

    // ---- layout ----

    function panelHeight() {
        if (leftButtonBar || use_fullscreen || visibility === Window.FullScreen)
            return height - statusBar.height
        return height - statusBar.height - buttonBar.height
    }
    function panelWidth() {
        return leftButtonBar ? width - buttonBar.width : width
    }
    function buttonBarHeight() {
        if (leftButtonBar)
            return height - statusBar.height
        return (enableTabButtonText ? 10 : 0) + (enableTabButtonIcon ? 30 : 0) + 22
    }
    function buttonBarWidth() {
        if (leftButtonBar)
            return (enableTabButtonText ? 10 : 0) + (enableTabButtonIcon ? 30 : 0) + 22
        return width
    }

    // ---- navigation ----

    function selectStack(index) {
        currentTabIndex = index
        for (var i = 0; i < stacks.length; i++) {
            stacks[i].pop(null)
            stacks[i].visible = i === index
        }
        launcherView.visible = false
        stacks[index].forceActiveFocus()
    }
    function selectRadioPage() { selectStack(0) }
    function selectActivityPage() { selectStack(1) }
    function selectContactPage() { selectStack(2) }
    function selectKeyPadPage() { selectStack(3) }
    function selectSettingsPage() { selectStack(4) }
    function selectLauncherView() {
        launcherView.visible = true
        for (var i = 0; i < stacks.length; i++)
            stacks[i].visible = false
    }

    function showWindow(window) {
        if (use_fullscreen)
            window.showFullScreen()
        else
            window.show()
        window.raise()
    }
    function openMessages() {
        conversationPage.address = "None"
        conversationPage.init()
        showWindow(messageWindow)
    }

    function handleKeys(event) {
        if (!(event.modifiers & Qt.ControlModifier))
            return
        if (event.key === Qt.Key_K) {
            cliBoxMain.open()
            event.accepted = true
        } else if (event.key === Qt.Key_A) {
            openAudioControls()
            event.accepted = true
        } else if (event.key === Qt.Key_F) {
            showForms()
            event.accepted = true
        }
    }
    function openAudioControls() {
        showWindow(audioControlsWindow)
    }
    // The call window at the call in hand: an inbound call the operator
    // chose not to have shown opens on request.
    function openCallWindow() {
        if (inboundCallPage.phase !== "idle")
            showInboundCallView = true
        showWindow(callWindow)
    }

    // JavaScript's own number-to-text form, never a locale's.
    function freq_display_string() {
        if (sounding && sounding_flash)
            return "SOUNDING"
        if (scanning)
            return "SCANNING"
        if (currentFreq > 0) {
            if (currentFreq < 30000000)
                return String(currentFreq / 1000) + " kHz"
            return String(currentFreq / 1000000) + " MHz"
        }
        return ""
    }

    function sounding_start() {
        if (ale_sounding_dialog)
            soundingDialog.open()
        sounding = true
        sounding_flash = true
        soundingFlashTimer.start()
    }
    function sounding_end() {
        soundingDialog.close()
        sounding = false
        soundingFlashTimer.stop()
        sounding_flash = false
        soundChannelSelectDrawer.resetChanSelectStates()
    }

    // The own address for a CW identification, then the dialog.
    function cw_indicator_clicked() {
        if (scanning)
            return
        backend_stub.operator_play(clickSound)
        var address = primaryOnCurrentNetwork()
        if (address !== undefined && address !== "") {
            if (transmit_enabled)
                cwIdDialog.open()
            else {
                cwErrorDialog.text = "Transmit is not enabled!"
                cwErrorDialog.open()
            }
        } else {
            cwErrorDialog.text = "No primary address for CW\non this network.Please check\nSettings->ALE Self Addresses."
            cwErrorDialog.open()
        }
    }

    function leave_scan_mode() {
        user_scan_mode = false
        sql = "O"
        backend_stub.changeSql("O")
        backend_stub.setScan(false)
    }
    function scan_button_clicked() {
        if (sounding) {
            backend_stub.operator_play(clickSound)
            backend_stub.tx_abort()
            sounding = false
            if (user_scan_mode) {
                user_scan_mode = false
                backend_stub.setScan(false)
                sql = "O"
                backend_stub.changeSql("O")
            }
            return
        }
        backend_stub.tx_abort()
        if (user_scan_mode)
            leave_scan_mode()
        else
            scanNetworkSelectDrawer.open()
    }

    // The contact of an address: name, title and avatar, and whether it
    // prefers AQC-ALE.
    function contactOf(address) {
        var entry = contactModel.findContact(address)
        if (!entry || entry.length === 0)
            return { found: false, name: "--", title: "--",
                     avatar: isGroupFun(address) ? "qrc:/Net_Icon_Gray_1.svg" : "qrc:/contacts_grey.svg",
                     aqc: false }
        return { found: true, name: entry[1], title: entry[2],
                 avatar: entry[11] !== "" ? entry[11] : "--", aqc: Number(entry[14]) !== 0 }
    }

    function launchCall(name, network, address, channel, callType) {
        selectedCallAddress = address
        selectedCallName = name
        selectedCallNetwork = network
        selectedCallChannel = channel
        var n = networkNames.indexOf(network)
        if (n < 0) {
            console.log("ERROR: invalid network name!")
            return
        }
        selectedCallType = Number(networkTypes[n])
        if (callType === "AQC")
            selectedCallType = 5
        else if (callType === "ALE")
            selectedCallType = 6
        var contact = contactOf(address)
        if (contact.found && (callType === undefined || callType === "")
                && selectedCallType === 6 && contact.aqc)
            selectedCallType = 5
        openOutgoingPage(contact, network, address)
    }

    function openOutgoingPage(contact, network, address) {
        selectiveCallPage.callChannel = ""
        selectiveCallPage.selcall_type = selectedCallType
        selectiveCallPage.parentName = ""
        selectiveCallPage.operatorAvatar = contact.avatar
        selectiveCallPage.operatorName = contact.name
        selectiveCallPage.operatorTitle = contact.title
        selectiveCallPage.network = network
        selectiveCallPage.address = address
        showInboundCallView = false
        showWindow(callWindow)
    }

    // Places a call of that kind at once (the keypad) and opens the
    // outgoing page to follow it. Returns whether it was placed.
    function startCall(name, network, address, channel, type, kind, text) {
        selectedCallAddress = address
        selectedCallName = name
        selectedCallNetwork = network
        selectedCallChannel = channel
        selectedCallType = type
        openOutgoingPage(contactOf(address), network, address)
        return selectiveCallPage.placeCall(kind, text)
    }

    function launchMessage(name, network, address, channel, callType) {
        selectedCallName = name
        selectedCallNetwork = network
        selectedCallAddress = address
        if (name === "NETCALL Network Broadcast") {
            selectedCallChannel = "None"
            conversationPage.linkOption = false
        } else if (address === "ALLCALL" || address === "ANYCALL") {
            selectedCallChannel = channel
            conversationPage.linkOption = false
        } else {
            selectedCallChannel = channel
            conversationPage.loadLinkOption()
        }
        var contact = contactOf(address)
        var n = networkNames.indexOf(network)
        if (n < 0) {
            console.log("ERROR: invalid network name!")
            return
        }
        selectedCallType = Number(networkTypes[n])
        if (callType === "AQC")
            selectedCallType = 5
        else if (callType === "ALE")
            selectedCallType = 6
        else if (selectedCallType === 6 && contact.aqc)
            selectedCallType = 5
        conversationPage.selcall_type = selectedCallType
        conversationPage.operatorAvatar = contact.avatar
        conversationPage.operatorName = selectedCallName
        conversationPage.operatorTitle = contact.title
        conversationPage.network = network
        conversationPage.address = address
        conversationPage.init()
        showWindow(messageWindow)
    }

    // ---- start-up ----

    Component.onCompleted: {
        newStationsCount = newStationsModel.getCount()
        missedCallsCount = myCallsModel.getMissedCount()
        var names = ["CQ Chirp", "ZV Morse 1", "ZV Morse 3", "ZV Morse 2", "ZV Ping", "ZV Gong",
                     "ZV Ringer", "ZV Pips", "ZV Ringer 2", "Beeps 1", "Beeps 2", "Beeps 3",
                     "Silence"]
        var files = ["CQ_450Hz_chirp_3a.wav", "ZV_morse_ringtone_1a.wav", "ZV_R_morse_1a.wav",
                     "ZV_morse_tuning_reverb_2a.wav", "ZV_PING_1a.wav",
                     "ZV_400Hz_270Hz_Gong_1a.wav", "ZV_Ringer_Bell_1a.wav", "ZV_2_blips_1a.wav",
                     "ring_tone_500hz.wav", "beep5_750hz_100ms.wav", "beep5_1750hz_100ms.wav",
                     "beep2_1750_100ms.wav", "Silence.wav"]
        var table = {}
        for (var i = 0; i < names.length; i++)
            table[names[i]] = files[i]
        alerts = table
        alertNames = names
        alertValues = files

        isSplitBuild = backend_stub.isSplitBuild()
        configDefault("backendCtlUrl", "")
        configDefault("backendEvtUrl", "")
        configDefault("backendMicPubUrl", "")
        configDefault("backendRemote", 0)
        if (isSplitBuild && Number(configRead("backendRemote")) === 1) {
            ctlUrl = configRead("backendCtlUrl")
            evtUrl = configRead("backendEvtUrl")
            micPubUrl = configRead("backendMicPubUrl")
        } else {
            ctlUrl = backend_stub.getCtlUrl()
            evtUrl = backend_stub.getEvtUrl()
            micPubUrl = backend_stub.getMicPubUrl()
        }
        console.log("Using backend CTL address " + ctlUrl)
        console.log("Using backend EVT address " + evtUrl)
        console.log("Using backend MICPUB address " + micPubUrl)
        load_settings.start()
        selectRadioPage()
        if (use_fullscreen)
            selectLauncherView()
    }

    // The main window learns of full screen after the window is made.
    Connections {
        target: main
        function onUse_fullscreenChanged() {
            if (use_fullscreen)
                selectLauncherView()
        }
    }

    Timer {
        id: load_settings
        objectName: "load_settings"
        interval: 10
        onTriggered: {
            if (!inStationView)
                connectingDialog.open()
            backend_stub.closeCtrlConnection()
            backend_stub.setUrl(ctlUrl, evtUrl, micPubUrl)
            backend_stub.openCtrlConnection()
            call_alert_emergency_source = ":/300_1500Hz_Whoop_1sec_1a.wav"
            msg_alert_emergency_source = ":/300_1500Hz_Whoop_1sec_1a.wav"
            msg_alert_selective_source = ":/ZV_PING_1a.wav"
            msg_alert_group_source = ":/ZV_PING_1a.wav"
            msg_alert_qst_source = ":/ZV_PING_1a.wav"
            msg_alert_cq_source = ":/ZV_PING_1a.wav"
            msg_alert_emcomm_source = ":/ZV_PING_1a.wav"
            inbound_call_missed_alert_source = ":/beep_2khz_100ms.wav"
        }
    }

    function openLogWindow() {
        logWindow.show()
        logWindow.raise()
    }
    // The command box and the audio controls wherever the keyboard focus
    // is: a focused text field would take Ctrl+K and Ctrl+A for its own
    // editing before any page's key handler saw them.
    WindowShortcut {
        objectName: "commandBoxShortcut"
        sequence: "Ctrl+K"
        onActivated: cliBoxMain.opened ? cliBoxMain.close() : cliBoxMain.open()
    }
    WindowShortcut {
        objectName: "audioControlsShortcut"
        sequence: "Ctrl+A"
        onActivated: app_window.openAudioControls()
    }
    Shortcut {
        objectName: "logShortcut"
        sequence: "Ctrl+L"
        enabled: !hasSystemTray
        onActivated: app_window.openLogWindow()
    }
    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        enabled: !hasSystemTray
        onActivated: exit_application()
    }

    AppConfig {
        id: appConfig
        onStoreFailed: storeNotices.tell(notice)
    }
    AppEvents { id: appEvents }

    function initConfigs() { appConfig.initConfigs() }
    function load_config(config_name, config_value) { appConfig.load_config(config_name, config_value) }

    // ---- bridge signals ----

    Connections {
        target: backend_stub
        function onShowDirectoryWindow() { app_window.visible = true; app_window.raise(); selectContactPage() }
        function onShowMessageWindow() { openMessages() }
        function onShowRadioWindow() { app_window.visible = true; app_window.raise(); selectRadioPage() }
        function onShowRecentsWindow() { app_window.visible = true; app_window.raise(); selectActivityPage() }
        function onShowLogWindow() { openLogWindow() }
        function onShowSpectrumWindow() { showWindow(spectrumWindow) }
        function onShowSettingsWindow() { app_window.visible = true; app_window.raise(); selectSettingsPage() }
        function onCliSetScan(val) { user_scan_mode = val }
        function onGuiLaunchCall(name, network, address, channel, callType) {
            launchCall(name, network, address, channel, callType)
        }
        function onGuiLaunchMessage(name, network, address, channel, callType) {
            launchMessage(name, network, address, channel, callType)
        }
        function onGuiLaunchCheckProp(name, avatar, network, address) {
            var component = Qt.createComponent("qrc:/qml/PropagationViewerWindow.qml")
            if (component.status !== Component.Ready) {
                if (component.status === Component.Error)
                    console.debug("Error:" + component.errorString())
                return
            }
            var viewer = component.createObject(main)
            viewer.init(name, avatar, network, address)
            viewer.show()
            viewer.raise()
        }
        function onUiDarkMode(mode) {
            app_dark_mode = mode
            configStore("useDarkMode", mode ? 1 : 0)
        }
        function onCtrlConnected() {
            console.log("established control connection, loading configuration")
            connectingDialog.close()
            initConfigs()
            controlConnected = true
        }
        function onCtrlDisconnected() {
            console.log("lost control connection")
            if (!inStationView)
                connectingDialog.open()
            controlConnected = false
        }
    }

    Connections {
        target: newStationsModel
        function onNewCount(count) { newStationsCount = count }
    }
    Connections {
        target: myCallsModel
        function onNewMissedCount(count) { missedCallsCount = count }
    }

    // ---- status bar ----

    Rectangle {
        id: statusBar
        objectName: "statusBar"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 40
        color: product_color

        Row {
            anchors.left: parent.left
            anchors.leftMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Label {
                text: signal_meter_text
                color: signal_meter_color
                anchors.verticalCenter: parent.verticalCenter
            }
            Item {
                width: 40
                height: 24
                clip: true
                anchors.verticalCenter: parent.verticalCenter
                Image {
                    width: 40 * signal_meter_value
                    height: 24
                    fillMode: Image.PreserveAspectCrop
                    horizontalAlignment: Image.AlignLeft
                    source: signal_meter_tx ? icon_theme_path + "signal_tx.svg"
                                            : (app_dark_mode ? icon_theme_path + "signal.svg"
                                                             : "qrc:/signal_dark.svg")
                }
            }
            Image {
                width: 24
                height: 24
                anchors.verticalCenter: parent.verticalCenter
                opacity: selcall_indicator_opacity
                source: signal_meter_tx ? icon_theme_path + "call_tx.svg"
                                        : (app_dark_mode ? icon_theme_path + "call_white.svg"
                                                         : "qrc:/call_dark.svg")
            }
            ToolButton {
                objectName: "linkIndicator"
                flat: true
                width: 30
                height: 30
                opacity: aqc_link_indicator_opacity
                enabled: aqc_link_indicator_opacity !== 0
                icon.source: icon_theme_path + "link.svg"
                ToolTip.visible: hovered
                ToolTip.text: "Link status, click to hangup"
                onClicked: hangupPopup.show()
            }
            Label {
                objectName: "frequencyText"
                text: freq_display_string()
                color: foregroundColor
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            // The windows that have no tab, and, on desktops without a
            // tray, what the tray menu offers.
            ToolButton {
                id: windowMenuButton
                objectName: "windowMenuButton"
                text: "\u2630"
                width: 30
                height: 30
                anchors.verticalCenter: parent.verticalCenter
                ToolTip.text: "Window menu"
                ToolTip.visible: hovered
                onClicked: windowMenu.open()
                Menu {
                    id: windowMenu
                    objectName: "windowMenu"
                    y: windowMenuButton.height
                    // As wide as its longest entry: a fixed width cut
                    // "Operator Audio Controls (Ctrl+A)".
                    width: {
                        var widest = 0
                        for (var i = 0; i < count; i++) {
                            var item = itemAt(i)
                            if (item && item.visible)
                                widest = Math.max(widest, item.implicitWidth)
                        }
                        return Math.max(implicitWidth, widest + leftPadding + rightPadding)
                    }
                    MenuItem {
                        objectName: "audioControlsMenuItem"
                        text: "Operator Audio Controls (Ctrl+A)"
                        onTriggered: app_window.openAudioControls()
                    }
                    MenuItem {
                        objectName: "callWindowMenuItem"
                        text: "Call Window"
                        onTriggered: app_window.openCallWindow()
                    }
                    MenuItem {
                        objectName: "logMenuItem"
                        text: "Log (Ctrl+L)"
                        visible: !hasSystemTray
                        height: visible ? implicitHeight : 0
                        onTriggered: app_window.openLogWindow()
                    }
                    MenuItem {
                        objectName: "quitMenuItem"
                        text: "Quit (Ctrl+Q)"
                        visible: !hasSystemTray
                        height: visible ? implicitHeight : 0
                        onTriggered: exit_application()
                    }
                }
            }
            Image {
                objectName: "audioSourceIcon"
                width: 24
                height: 24
                anchors.verticalCenter: parent.verticalCenter
                source: channelAudio ? headsetIcon : microphoneIcon
                HoverHandler { id: audioSourceHover }
                ToolTip.text: "Operator Audio Source"
                ToolTip.visible: audioSourceHover.hovered
            }
            ToolButton {
                objectName: "hangupButton"
                visible: isLinked
                enabled: isLinked
                icon.source: icon_theme_path + "hangup.svg"
                ToolTip.visible: hovered
                ToolTip.text: "Hangup call"
                onClicked: hangupPopup.show()
            }
            ToolButton {
                objectName: "scanButton"
                visible: !isLinked
                icon.source: app_dark_mode
                             ? icon_theme_path + (user_scan_mode ? "scan_stop_white.svg" : "scan_start_white.svg")
                             : "qrc:/" + (user_scan_mode ? "scan_stop.svg" : "scan_start.svg")
                ToolTip.visible: hovered
                ToolTip.text: "Start or stop channel scanning"
                onClicked: scan_button_clicked()
            }
            ToolButton {
                objectName: "voiceDataButton"
                text: callModeVoice ? "VOICE" : "DATA"
                ToolTip.visible: hovered
                ToolTip.text: "Toggle radio between VOICE or DATA modes"
                onClicked: callModeVoice ? backend_stub.setModeData() : backend_stub.setModeVoice()
            }
            Image {
                width: 24
                height: 24
                anchors.verticalCenter: parent.verticalCenter
                opacity: location_indicator_icon_opacity
                source: icon_theme_path + "location-arrow.svg"
            }
            ToolButton {
                objectName: "cwIndicator"
                visible: !user_scan_mode || isLinked
                icon.source: icon_theme_path + "cw.svg"
                opacity: cw_indicator_icon_opacity
                ToolTip.visible: hovered
                ToolTip.text: "Send CW ID"
                onClicked: cw_indicator_clicked()
            }
            Label {
                visible: isLinked
                text: calltime
                color: foregroundColor
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                text: dateString !== "" ? dateString : "--:--:---"
                color: foregroundColor
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    // ---- page stacks ----

    PageStack { id: radioStack; objectName: "radioStack"; initialItem: RadioPage {} }
    PageStack { id: activityStack; objectName: "activityStack"; initialItem: ActivityPage {} }
    PageStack { id: contactStack; objectName: "contactStack"; initialItem: ContactPage {} }
    PageStack { id: keyPadStack; objectName: "keyPadStack"; initialItem: KeyPadPage {} }
    PageStack { id: settingsStack; objectName: "settingsStack"; initialItem: SettingsPage {} }

    StatusLine {
        id: statusLine
        objectName: "statusLine"
        z: 1
        anchors.right: parent.right
        width: panelWidth()
        y: statusBar.height + panelHeight() - height
    }
    // What the engine or a store refused, on the window's status line.
    function show_status(message) { statusLine.show(message) }
    // Takes `message` off the line unless another notice has replaced it.
    function withdraw_status(message) {
        if (statusLine.text === message)
            statusLine.clear()
    }

    LauncherView {
        id: launcherView
        objectName: "launcherView"
        visible: false
        anchors.fill: undefined
        anchors.top: statusBar.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        height: parent.height - statusBar.height
    }

    // ---- tab bar ----

    GridLayout {
        id: buttonBar
        objectName: "buttonBar"
        visible: !use_fullscreen && app_window.visibility !== Window.FullScreen
        columns: leftButtonBar ? 1 : 8
        columnSpacing: 0
        rowSpacing: 0
        x: 0
        y: leftButtonBar ? statusBar.height : app_window.height - height
        width: buttonBarWidth()
        height: buttonBarHeight()

        Repeater {
            model: [
                { caption: "RADIO", icon: "qrc:/Radio_Button_Gray.svg", tip: "Radio controls" },
                { caption: "RECENTS", icon: "qrc:/clock_grey.svg", tip: "Recent calls and network activity" },
                { caption: "DIRECTORY", icon: "qrc:/contacts_grey.svg", tip: "Directory of contacts" },
                { caption: "KEYPAD", icon: "qrc:/th_grey.svg", tip: "Keypad direct calling" },
                { caption: "SETTINGS", icon: "qrc:/cog_grey.svg", tip: "Settings view" },
                { caption: "MESSAGES", icon: "qrc:/comment_dark.svg", tip: "Open messages window" },
                { caption: "WATERFALL", icon: "qrc:/spectrum_dark.svg", tip: "Open Waterfall window" },
                { caption: "LOG ENTRIES", icon: "qrc:/log_dark.svg", tip: "Open Operator Log window" }
            ]
            delegate: ToolButton {
                objectName: "tab_" + modelData.caption
                Layout.fillWidth: true
                Layout.fillHeight: true
                display: enableTabButtonText ? AbstractButton.TextUnderIcon : AbstractButton.IconOnly
                text: modelData.caption
                icon.source: enableTabButtonIcon ? modelData.icon : ""
                font.pixelSize: 10
                ToolTip.delay: 1000
                ToolTip.timeout: 5000
                ToolTip.visible: hovered
                ToolTip.text: modelData.tip
                onClicked: {
                    switch (index) {
                    case 0: selectRadioPage(); break
                    case 1: selectActivityPage(); break
                    case 2: selectContactPage(); break
                    case 3: selectKeyPadPage(); break
                    case 4: selectSettingsPage(); break
                    case 5: openMessages(); break
                    case 6: showWindow(spectrumWindow); break
                    case 7: logComposerStackWindow.show(); logComposerStackWindow.raise(); break
                    }
                }
                NotificationBadge {
                    visible: index === 1
                    text: String(recentsBadgeCount)
                }
            }
        }
    }

    // ---- drawers of the pages ----

    ChannelSelectDrawer {
        id: callSelectDrawer
        objectName: "callSelectDrawer"
        width: app_window.width - 40
        height: app_window.height
        manselid: manualSelectDrawer
    }
    ManualChannelSelectDrawer { id: manualSelectDrawer; objectName: "manualSelectDrawer" }
    ScanNetworkSelectDrawer { id: scanNetworkSelectDrawer; objectName: "scanNetworkSelectDrawer" }
    SoundChannelSelectDrawer { id: soundChannelSelectDrawer; objectName: "soundChannelSelectDrawer" }
    SoundNetworkSelectDrawer { id: soundNetworkSelectDrawer; objectName: "soundNetworkSelectDrawer" }
    NetworkSelectDrawer { id: networkSelectDrawer; objectName: "networkSelectDrawer" }
    NetworkAddressSelectDrawer { id: networkAddressSelectDrawer; objectName: "networkAddressSelectDrawer" }
    QuickChannelSelectDrawer { id: quickChannelSelectDrawer; objectName: "quickChannelSelectDrawer" }
    QuickNetworkSelectDrawer { id: quickNetworkSelectDrawer; objectName: "quickNetworkSelectDrawer" }
    BandEnables { id: bandEnables }
    ActivityLogSaver { id: logFileSaver }

    // ---- command box ----

    CliBox {
        id: cliBoxMain
        objectName: "cliBoxMain"
        initialText: "What would you like to do?"
        anchors.centerIn: parent
    }

    // ---- dialogs ----

    AppDialog {
        id: connectingDialog
        objectName: "connectingDialog"
        title: "Link Controller"
        text: "Reconnecting..."
        closePolicy: Popup.NoAutoClose
        standardButtons: Dialog.Cancel
        onRejected: backend_stub.closeCtrlConnection()
    }
    AppDialog {
        id: cwIdDialog
        objectName: "cwIdDialog"
        title: "Identification"
        text: "Send CW ID?"
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: {
            backend_stub.operator_play(clickSound)
            backend_stub.send_cw(myCall, activeNetwork, cwWpm)
        }
        onRejected: backend_stub.operator_play(clickSound)
    }
    TrafficChannelDialog {
        id: trafficDialog
    }
    AppDialog {
        id: cwErrorDialog
        objectName: "cwErrorDialog"
        title: "Error"
        text: "No primary address for CW\non this network.Please check\nSettings->ALE Self Addresses."
        standardButtons: Dialog.Ok
    }
    AppDialog {
        id: soundingDialog
        objectName: "soundingDialog"
        title: "Sounding Active"
        text: scanning ? "Sounding in progress...\nScan cycle..." : "Sounding in progress..."
        modal: false
        standardButtons: Dialog.Ignore | Dialog.Abort
        onRejected: {
            backend_stub.tx_abort()
            sounding = false
            if (user_scan_mode) {
                sql = "O"
                backend_stub.changeSql("O")
                user_scan_mode = false
                backend_stub.setScan(false)
            }
            soundingAbortedDialog.open()
        }
    }
    AppDialog {
        id: soundingAbortedDialog
        objectName: "soundingAbortedDialog"
        title: "Sounding Aborted!"
        text: "Aborted and exited scan mode."
        standardButtons: Dialog.Ok
    }
    AppDialog {
        id: channelsBusyDialog
        objectName: "channelsBusyDialog"
        title: "Channels Are Busy"
        text: "Try again later."
        standardButtons: Dialog.Ok
        onAccepted: backend_stub.operator_play(clickSound)
    }
    AppDialog {
        id: assetsDialog
        objectName: "assetsDialog"
        title: "Assets Released"
        text: "Click OK to Reacquire"
        closePolicy: Popup.NoAutoClose
        standardButtons: Dialog.Ok
        onAccepted: {
            backend_stub.operator_play(clickSound)
            backend_stub.acquireAssets()
            acquiredAssets = true
        }
    }
    AppDialog {
        id: positionSendingDialog
        objectName: "positionSendingDialog"
        title: "Sending Station Position"
        text: "Sending in progress..."
        modal: false
        standardButtons: Dialog.Ignore | Dialog.Abort
        onRejected: backend_stub.tx_abort()
    }
    AppDialog {
        id: anycallDialog
        objectName: "anycallDialog"
        title: "AnyCall Linking"
        text: "Please wait..."
        standardButtons: Dialog.Cancel
        onRejected: {
            backend_stub.operator_play(clickSound)
            backend_stub.tx_abort()
        }
    }
    AppDialog {
        id: netcallDialog
        objectName: "netcallDialog"
        title: "NetCall Linking"
        text: "Please wait..."
        standardButtons: Dialog.Cancel
        onRejected: {
            backend_stub.operator_play(clickSound)
            backend_stub.tx_abort()
        }
    }
    ChannelTestDialog { id: channelTestDialog; objectName: "channelTestDialog" }
    AppDialog {
        id: txTransferDialog
        objectName: "txTransferDialog"
        title: "DTM Transmission"
        text: "Sending block..."
        maximumLineCount: 3
        standardButtons: Dialog.Cancel
        onRejected: {
            backend_stub.operator_play(clickSound)
            backend_stub.tx_abort()
        }
    }
    AppDialog {
        id: rxTransferDialog
        objectName: "rxTransferDialog"
        title: "Data Transfer"
        maximumLineCount: 3
    }
    AppDialog {
        id: transferFailedDialog
        objectName: "transferFailedDialog"
        title: "Sending Form failed"
        text: "From transfer failed."
        standardButtons: Dialog.Ok
        onAccepted: backend_stub.operator_play(clickSound)
    }
    AppDialog {
        id: catErrorDialog
        objectName: "catErrorDialog"
        title: "Radio Control Error"
        text: "CAT Error! Check settings and cables! Click OK to open settings."
        standardButtons: Dialog.Ok
        onAccepted: {
            selectSettingsPage()
            settingsStack.push("qrc:/qml/RadioSettingsPage.qml")
        }
    }
    // An operator told that the audio failed lands on the audio settings.
    AppDialog {
        id: audioErrorDialog
        objectName: "audioErrorDialog"
        readonly property string stoppedText: "Audio device has stopped working! Please check settings and cables."
        title: "Audio Device Error"
        text: stoppedText
        standardButtons: Dialog.Ok
        onAccepted: {
            selectSettingsPage()
            settingsStack.push("qrc:/qml/AudioSettingsPage.qml")
        }
    }
    // The 110A transmit speed: a choice is stored at once and shown once
    // the store has kept it (a refusal is on the status line).
    Dialog {
        id: modemSpeedDialog
        objectName: "modemSpeedDialog"
        readonly property var speeds: ["75S", "75L", "150S", "150L", "300S", "300L", "600S", "600L",
                                       "1200S", "1200L", "2400S", "2400L"]
        property alias currentIndex: speedList.currentIndex
        readonly property string currentSpeed: speedList.currentIndex >= 0 ? speeds[speedList.currentIndex] : ""
        // Follows the stored setting without storing it again.
        function showSpeed(speed) {
            var i = speeds.indexOf(String(speed))
            if (i >= 0)
                speedList.currentIndex = i
        }
        function choose(index) {
            backend_stub.modSetting('ms110aSpeedTx', speeds[index])
        }
        Connections {
            target: backend_stub
            function onSettingsDbModSetting(config_name, config_value, stored, reason) {
                if (stored && String(config_name) === "ms110aSpeedTx")
                    modemSpeedDialog.showSpeed(config_value)
            }
        }
        title: "MODEM TX SPEED"
        anchors.centerIn: parent
        modal: true
        standardButtons: Dialog.Ok
        contentItem: Column {
            spacing: 6
            Label { text: "Set 110A TX speed."; font.pixelSize: 16 }
            Label {
                text: "NOTE: This speed may change\nautomatically if 'TX Match RX Rate' \nis in enabled in the settings."
                font.pixelSize: 12
            }
            ListView {
                id: speedList
                objectName: "speedList"
                width: 200
                height: 180
                clip: true
                currentIndex: -1
                model: modemSpeedDialog.speeds
                delegate: ItemDelegate {
                    width: speedList.width
                    text: modelData
                    highlighted: ListView.isCurrentItem
                    onClicked: modemSpeedDialog.choose(index)
                }
            }
        }
    }

    // ---- notices of received messages and positions ----

    // The message is answered: into the conversation it came with when the
    // station is linked or the answer time is still running, otherwise as a
    // new conversation that still needs a channel.
    function openReceivedMessage() {
        stop_alerts()
        appEvents.callRecords.updateStatus(1)
        backend_stub.operator_play(clickSound)
        inCallGroupSize = msg_dialog.groupSize
        missedCallsCount = appEvents.callRecords.getMissedCount()
        var withinLink = messageAnswerTimer.running || isLinked
        if (withinLink) {
            messageAnswerTimer.stop()
            msg_dialog.flashing = false
            isInConversation = true
            selectedCallNetwork = msg_dialog.network
            selectedCallAddress = msg_dialog.selcall === "--" ? msg_dialog.callsign : msg_dialog.selcall
            // The answer goes out as the link it answers, never as the type
            // the last conversation left behind; a CCIR 493-4 message keeps
            // its own dialect whatever link the station is in (the link's
            // kind tells AQC-ALE from ALE only).
            var messageType = networkType(selectedCallNetwork)
            selectedCallType = linkCallType > 0 && (linkCallType > 4) === (messageType > 4)
                               ? linkCallType : messageType
            selectedCallChannel = currentChannel
        } else {
            selectedCallAddress = msg_dialog.callsign === "--" ? msg_dialog.selcall : msg_dialog.callsign
            selectedCallNetwork = msg_dialog.network
            selectedCallType = networkType(selectedCallNetwork)
            selectedCallChannel = "None"
        }
        var contact = contactOf(selectedCallAddress)
        selectedCallName = contact.name
        conversationPage.selcall_type = selectedCallType
        conversationPage.operatorAvatar = contact.avatar
        conversationPage.operatorName = contact.name
        conversationPage.operatorTitle = contact.title
        conversationPage.network = selectedCallNetwork
        conversationPage.address = selectedCallAddress
        if (withinLink) {
            networkAddressSelectDrawer.forMessageView = false
            networkAddressSelectDrawer.close()
        }
        conversationPage.init()
        showWindow(messageWindow)
    }
    function closeReceivedMessage() {
        backend_stub.operator_play(clickSound)
        appEvents.callRecords.updateStatus(1)
        messageAnswerTimer.stop()
        // The link's own hang-up, so the other station hears it too.
        hangup_call()
        msg_dialog.flashing = false
        stop_alerts()
    }

    // Store files that could not be read at start: set aside, kept and
    // replaced; the operator is told which, what was lost and where they lie.
    StoreNotices { id: storeNotices }

    // A code-plug load that the program's end cut short, told at the next
    // start; loading it again runs on the Code Plugs page.
    UnfinishedCodePlugLoad {
        id: unfinishedCodePlugLoad
        onLoadAgain: {
            selectSettingsPage()
            var page = settingsStack.push("qrc:/qml/CodePlugsPage.qml")
            if (page)
                page.loadAgain(record)
        }
    }

    // The notices of received messages and positions; the directory page
    // fills and opens them.
    NoticeDialog {
        id: msg_dialog
        objectName: "msg_dialog"
        property string callsign: "--"
        property string selcall: "--"
        property string network: ""
        property int groupSize: 0
        standardButtons: Dialog.Open | Dialog.Close
        onAccepted: openReceivedMessage()
        onRejected: closeReceivedMessage()
        // Inside a link the second button ends the link: it says so, and
        // only that button does (Escape or a click beside the notice would
        // have hung up unannounced).
        readonly property string closeText: isLinked ? "Hang Up" : "Close"
        closePolicy: isLinked ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
        function labelClose() {
            var button = standardButton(Dialog.Close)
            if (button)
                button.text = closeText
        }
        onCloseTextChanged: labelClose()
        onAboutToShow: labelClose()
    }

    NoticeDialog {
        id: positionDialog
        objectName: "positionDialog"
        property string avatar: ""
        property string sender: ""
        property string position: ""
        property string mapUrl: ""
        // Tests replace it: nothing may leave the machine from a test.
        property var openUrl: function(url) { Qt.openUrlExternally(url) }
        icon: avatar
        title: emergency ? "Emergency At Location" : "Location Message"
        lines: [sender, position]
        standardButtons: Dialog.Open | Dialog.Close
        onAccepted: {
            backend_stub.operator_play(clickSound)
            if (mapUrl !== "")
                openUrl(mapUrl)
            stop_alerts()
            flashing = false
        }
        onRejected: {
            backend_stub.operator_play(clickSound)
            stop_alerts()
            flashing = false
        }
    }
    NoticeDialog {
        id: positionErrorDialog
        objectName: "positionErrorDialog"
        title: "Location Message"
        standardButtons: Dialog.Ok
        onAccepted: backend_stub.operator_play(clickSound)
    }
    AppDialog {
        id: formReceivedDialog
        objectName: "formReceivedDialog"
        // The form as received ("ICS213;" and its fields).
        property string formText: ""
        title: "ICS 213 Received"
        text: "Received Form ICS 213"
        standardButtons: Dialog.Ok
    }
}
