import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import QtQuick.LocalStorage 2.0
import Qt.labs.settings 1.0
import com.tevok.chat 1.0
import "qml"

// The root of the user interface: the state every page shares, the models,
// the fonts, the alert and indicator timers, the UTC clock, the application
// window and the secondary windows. Pages reach all of it by name.
Item {
    id: main
    width: 640
    height: 580
    visible: true

    // ---- station identity ----
    property string myAddr: "0000"
    property string myAddr6: "000000"
    property string myCall: "NOCALL"
    property string operatorName: "--"
    property string operatorGrid: "--"
    property string operatorRig: "--"
    property string operatorPower: "--"
    property string operatorAntenna: "--"
    property real location_lat: 0.0
    property real location_lon: 0.0
    property real from_location_lat: 0.0
    property real from_location_lon: 0.0
    property string from_location_selcall: "--"
    property string from_location_callsign: "--"
    property int gps_status: 0
    property bool gps_enable: false
    property bool gps_automatic: false
    property string gps_response_address: "0000"
    property string status_response_address: "0000"
    property bool msg_response: false
    property string emergencyAddr: "0000"
    property bool emergencyChainEnable: true
    property string relay_sequence_addr: "9801"
    property bool relay_sequence_start: false
    property string relay_sequence_user
    property string relay_sequence_message
    property string page_ack_addr: ""
    property string page_ack_source_addr: ""
    property int page_ack_arq: 0
    property int dest_selcall_type: 4

    // ---- appearance ----
    property bool use_fullscreen: false
    property bool app_dark_mode: false
    property bool app_dark_green: false
    property bool leftButtonBar: false
    property bool enableTabButtonText: !leftButtonBar
    property bool enableTabButtonIcon: true
    property color product_color: app_dark_green ? "#222b00" : (app_dark_mode ? "#242424" : "#dcdcdc")
    property color foregroundColor: app_dark_mode ? "#ffffff" : "#646464"
    property color foregroundColor2: app_dark_mode ? "#ffffff" : "#808080"
    property color backgroundColor: app_dark_mode ? "#000000" : "#f4f4f4"
    property color backgroundColor2: app_dark_mode ? "#000000" : "#ffffff"
    property color darkForegroundColor: app_dark_green ? "#222b00" : "#222222"
    property color buttonColor: "#000000"
    property color textColor: "#111111"
    property color textNormal: textColor
    property color textActive: "#ffffff"
    property string icon_theme_path: app_dark_green ? "qrc:/green/" : "qrc:/"
    property string product_name: "ULMAR "
    property string build_version: ""
    property string build_version_full: "ULMAR " + build_version
    property bool inPortrait: width < height

    // ---- radio ----
    property string radioType: "Not Set"
    property bool vfo_mode: false
    property string mode: ""
    property int modeIdx: 0
    property string agc: ""
    property int agcIdx: 0
    property string sql: "O"
    property string fmSqlLevel: "-60"
    property bool radioFmSqlSupported: true
    property real currentFreq: 0
    property bool currentFreqVoicePermitted: false
    property int currentGhz100: 0
    property int currentGhz10: 0
    property int currentGhz1: 0
    property int currentMhz100: 0
    property int currentMhz10: 0
    property int currentMhz1: 0
    property int currentKhz100: 0
    property int currentKhz10: 0
    property int currentKhz1: 0
    property int currentKhz01: 0
    property int currentKhz001: 0
    property int currentMhz: 0
    property int wheelDisplacement: 1
    property string currentChannel: qsTr("07AHFN ALE DATA")
    property string currentNetwork: "NONE"
    property bool scanning: false
    property bool user_scan_mode: false
    property bool sounding: false
    property bool sound_enabled: false
    property bool sounding_flash: false
    property var radioCapModes: []
    property var radioCapAgcLevels: []
    property bool radioCapVolumeCtrl: false
    property bool radioCapNetworkSelect: false
    property int currentVolume: 25
    property bool volumeMuted: false
    property bool userMuteDisabled: false
    property bool callModeVoice: false
    property int dataModeBehavior: 0
    property bool antenna_tuned: false
    property bool acquiredAssets: true
    property bool inRadioSettingsPage: false

    // ---- operator audio ----
    property bool audio_if_good: false
    property string audioOutputDeviceName: "N"
    property string audioInputDeviceName: "N"
    property bool channelAudio: false
    property int channelAudioVolume: 25
    property bool channelAudioDV: false
    property bool channelAudioDVCrypto: false
    property bool dv_support_enabled: false
    property bool soundEffects: true

    // ---- calls and links ----
    property bool callInProgress: false
    property bool testInProgress: false
    property bool sendingCall: false
    property bool inComingCall: false
    property bool endingCall: false
    property bool callActivity: callInProgress || testInProgress || sendingCall || inComingCall
                                || endingCall
    property bool isLinked: false
    property bool isAqcLinked: false
    // The kind of the link that is up (its selective-call type), 0 when
    // none: hang-ups and answers inside a link follow it, whatever page
    // was last opened.
    property int linkCallType: 0
    property bool linkUpInProgress: false
    // The operator holds the link open past its time-out (HOLD LINK); the
    // link controller only takes a resume after a hold of the same link.
    property bool linkTimeoutHeld: false
    property bool hangupInProgress: false
    property bool handshakeComplete: true
    property bool showInboundCallView: false
    property bool displayInboundCallView: true
    property real linkChanFrequency: 0.0
    property string linkChanName: "NONE"
    property string linkCallAddress: "NONE"
    property string linkCallNetwork: "NONE"
    property var linkTrafficChanNames: []
    property var linkTrafficChanFreqs: []
    // The network the station works on: the link's own while a link is up
    // (a channel may belong to several networks, and the radio names only
    // one of them), else the one the radio reports with its channel.
    readonly property string activeNetwork: isLinked && linkCallNetwork !== "NONE" && linkCallNetwork !== ""
                                            ? linkCallNetwork : currentNetwork
    // Whether voice may go out there: the link's network decides while a
    // link is up; a link on a network the lists do not hold yet keeps the
    // radio's word.
    readonly property bool voicePermitted: {
        if (isLinked && networkNames.indexOf(activeNetwork) >= 0)
            return networkVoicePermitted(activeNetwork)
        return currentFreqVoicePermitted
    }
    property bool linkSupportsQsyTraffic: false
    property string inConversationWith: ""
    property bool isInConversation: false
    property string inCallWith: ""
    property bool inMessageView: messageWindow.visible
    property int inConversationType: 10
    property int inCallGroupSize: 0
    property bool inStationView: false
    property string calltime: "00:00"
    property int calltime_secs: 0
    property int inCallTimeout: 360
    property bool hangupOnAnswerTimeout: false
    property string selectedCallNetwork: "None"
    property string selectedCallAddress: "None"
    property string selectedCallChannel: "None"
    // The route of the chosen channel: "local" for this station's own
    // transceiver, or the remote site the channel drawer listed it through.
    // Any other choice of channel or station goes back to the own radio.
    property string selectedCallRoute: "local"
    onSelectedCallChannelChanged: selectedCallRoute = "local"
    onSelectedCallAddressChanged: selectedCallRoute = "local"
    property string selectedCallMessage: "None"
    property string selectedCallName: "None"
    property var selectedCallAddressList: []
    property var selectedCallNetworkList: []
    property int selectedCallType: 6
    property bool selectedUseTrafficChannel: false
    property bool selectedCallLqaPoll: false
    property bool selectedLinkOnTestComplete: true
    property bool scan_resume_on_hangup: true
    property int preamble_short: 1000
    property int preamble_long: 10000
    property int cwWpm: 20
    property bool cwIdOnHangup: true
    property bool transmit_enabled: true

    // ---- status-bar indicators ----
    property real signal_meter_value: 1.0
    property string signal_meter_text: "RX"
    property color signal_meter_color: foregroundColor
    property bool signal_meter_tx: false
    property real selcall_indicator_opacity: 1.0
    property bool aqc_link_indicator_off: true
    property real aqc_link_indicator_opacity: ((isLinked || linkUpInProgress) && dest_selcall_type > 4
                                               && !aqc_link_indicator_off) ? 1.0 : 0.0
    property real cw_indicator_opacity: 1.0
    property real cw_indicator_icon_opacity: cw_indicator_opacity
    property real location_indicator_icon_opacity: 0.0

    // ---- engine lists (replaced by the database replies) ----
    property var aleSelfAddrs: []
    property var aleSelfNetworks: []
    property var aleSelfPrimaries: []
    property var networkNames: []
    property var networkDwells: []
    property var networkTypes: []
    property var networkSounds: []
    property var networkPreambles: []
    property var networkReports: []
    property var networkVoices: []
    property var networkTxs: []
    property var networkFilterShortAddrs: []
    property var networkChannels: []
    property bool enableNetworkConflictChecking: false
    property var aleNetNames: []
    property var aleNetAddresses: []
    property var aleNetNetworks: []
    property var aleNetLinks: []
    property var aleNetResponses: []
    property var aleNetMembers: []
    property var channelNames: []
    property var channelFrequencies: []
    property var channelModes: []
    property var channelScans: []
    property var channelTxs: []
    property var channelBandRxEnables: []
    property var channelBandTxEnables: []
    property var channelTraffics: []

    // ---- counters and preferences ----
    property int newStationsCount: 0
    property int missedCallsCount: 0
    property int allActivityCount: 0
    property int recentsBadgeCount: newStationsCount + missedCallsCount + allActivityCount
    property int currentTabIndex: 0
    property int callHistoryCount: 100
    property int messageHistoryCount: 100
    property int gLogBufferLength: 100
    property int missedCallBeepDuration: 300
    property bool suppress_warnings: false
    property bool recentsViewLogMySoundings: false
    property bool autoAddContacts: true
    property bool ale_sounding_dialog: true
    property bool resetEntries: false
    property int lqa_decay: 7
    property int lqa_window: 1
    property string quickRadioChannelButton1Name: "None"
    property string quickRadioChannelButton2Name: "None"
    property string quickRadioChannelButton3Name: "None"
    property string quickRadioChannelButton4Name: "None"
    property string quickRadioChannelButton1Chan: "None"
    property string quickRadioChannelButton2Chan: "None"
    property string quickRadioChannelButton3Chan: "None"
    property string quickRadioChannelButton4Chan: "None"

    // ---- alert sounds (filled by the application window at start) ----
    property var alerts: ({})
    property var alertValues: []
    property var alertNames: []
    property string call_alert_selective_source: ""
    property string call_alert_group_source: ""
    property string call_alert_qst_source: ""
    property string call_alert_cq_source: ""
    property string call_alert_emcomm_source: ""
    property string call_alert_emergency_source: ""
    property string msg_alert_selective_source: ""
    property string msg_alert_group_source: ""
    property string msg_alert_qst_source: ""
    property string msg_alert_cq_source: ""
    property string msg_alert_emcomm_source: ""
    property string msg_alert_emergency_source: ""
    property string inbound_call_missed_alert_source: ""

    // ---- engine link ----
    property bool controlConnected: false
    property string ctlUrl: ""
    property string evtUrl: ""
    property string micPubUrl: ""
    property bool isSplitBuild: false
    // Set by the program: false on a desktop without a system tray, where
    // the window itself offers the log window and Quit.
    property bool hasSystemTray: true
    property bool initialized: false

    // ---- UTC clock ----
    property string dateString: ""
    property string dateOnlyString: ""
    property string timeString: ""
    property int currentHour: 0
    property int currentMin: 0
    property int currentSec: 0

    readonly property string emergencySound: ":/300_1500Hz_Whoop_1sec_1a.wav"
    readonly property string clickSound: ":/touch_tone_500hz.wav"

    // ---- models ----
    SqlConversationModel { id: convModel; objectName: "convModel"; recipient: "Me"; network: "None" }
    SqlConversationModel { id: convModelIndex; recipient: "!Me"; network: "None" }
    SqlBandModel { id: bandModel; objectName: "bandModel" }
    SqlMyCallsModel { id: myCallsModel; objectName: "myCallsModel" }
    SqlContactModel { id: contactModel; objectName: "contactModel" }
    SqlAllActivityModel { id: allActivityModel; objectName: "allActivityModel" }
    SqlNewStationsModel { id: newStationsModel; objectName: "newStationsModel" }
    ListModel { id: networkAddressModel; objectName: "networkAddressModel" }
    ListModel { id: channelSelectModel; objectName: "channelSelectModel"; dynamicRoles: true }
    ListModel { id: networkListModel }

    // ---- fonts ----
    property list<FontLoader> fonts: [
        FontLoader { source: "qrc:/fonts/B612-BoldItalic.ttf" },
        FontLoader { source: "qrc:/fonts/B612-Bold.ttf" },
        FontLoader { source: "qrc:/fonts/B612-Italic.ttf" },
        FontLoader { source: "qrc:/fonts/B612Mono-BoldItalic.ttf" },
        FontLoader { source: "qrc:/fonts/B612Mono-Bold.ttf" },
        FontLoader { source: "qrc:/fonts/B612Mono-Italic.ttf" },
        FontLoader { source: "qrc:/fonts/B612Mono-Regular.ttf" },
        FontLoader { source: "qrc:/fonts/B612-Regular.ttf" }
    ]

    // ---- alert timers ----
    Timer {
        id: emergencyCallAlertTimer
        objectName: "emergencyCallAlertTimer"
        interval: 4000; repeat: true; triggeredOnStart: true
        onTriggered: backend_stub.operator_play(emergencySound)
    }
    Timer {
        id: emergencyMsgAlertTimer
        objectName: "emergencyMsgAlertTimer"
        interval: 4000; repeat: true; triggeredOnStart: true
        onTriggered: backend_stub.operator_play(emergencySound)
    }
    Timer {
        id: selectiveCallAlertTimer
        objectName: "selectiveCallAlertTimer"
        interval: 4000; repeat: true; triggeredOnStart: true
        onTriggered: backend_stub.operator_play(call_alert_selective_source)
    }
    Timer {
        id: selectiveMsgAlertTimer
        objectName: "selectiveMsgAlertTimer"
        interval: 4000; repeat: true; triggeredOnStart: true
        onTriggered: backend_stub.operator_play(msg_alert_selective_source)
    }
    Timer {
        id: missedCallAlertTimer
        objectName: "missedCallAlertTimer"
        interval: 4000; repeat: true; triggeredOnStart: true
        onTriggered: backend_stub.operator_play(inbound_call_missed_alert_source)
    }
    Timer {
        id: missedCallAlertLimitTimer
        objectName: "missedCallAlertLimitTimer"
        interval: missedCallBeepDuration * 1000
        onTriggered: {
            console.log("missed call alert timeout, stopping alert...")
            missedCallAlertTimer.stop()
        }
    }
    Timer {
        id: messageAnswerTimer
        objectName: "messageAnswerTimer"
        interval: 15000
        onTriggered: message_answer_timeout()
    }
    // While it runs, a link event completes a message handshake and is not
    // an inbound voice call (the contact page looks at it).
    Timer {
        id: messageReceivedTimer
        objectName: "messageReceivedTimer"
        interval: 30000
    }
    Timer {
        id: utcClockTimer
        objectName: "utcClockTimer"
        interval: 1000; repeat: true; running: true
        onTriggered: utc_tick()
    }

    // ---- indicator flash timers ----
    Timer {
        id: cwFlashTimer
        interval: 200; repeat: true; running: true
        onTriggered: cw_toggle()
    }
    Timer {
        id: cwFlashPeriodTimer
        interval: 2000; running: true
        onTriggered: cw_flash_done()
    }
    Timer {
        id: selcallFlashTimer
        objectName: "selcallFlashTimer"
        interval: 500; repeat: true; running: true
        onTriggered: selcall_indicator_toggle()
    }
    Timer {
        id: selcallFlashPeriodTimer
        interval: 1000; running: true
        onTriggered: selcall_indicator_flash_done()
    }
    Timer {
        id: aqcLinkFlashTimer
        interval: 250; repeat: true; running: true
        onTriggered: aqc_link_indicator_toggle()
    }
    Timer {
        id: aqcLinkFlashPeriodTimer
        interval: 2000; running: true
        onTriggered: aqc_link_indicator_flash_done_on()
    }
    Timer {
        id: locFlashTimer
        interval: 500; repeat: true; running: true
        onTriggered: loc_toggle()
    }
    Timer {
        id: locFlashPeriodTimer
        interval: 2000; running: true
        onTriggered: loc_flash_done()
    }
    // Restarted on each call detection; the waterfall view reads it.
    Timer {
        id: dataShowTimer
        interval: 30000
    }
    Timer {
        id: callTimer
        objectName: "callTimer"
        interval: 1000; repeat: true
        onTriggered: {
            calltime_secs = calltime_secs + 1
            calltime = pad2(Math.floor(calltime_secs / 60)) + ":" + pad2(calltime_secs % 60)
        }
    }
    Timer {
        id: soundingFlashTimer
        interval: 2000; repeat: true
        onTriggered: sounding_flash = !sounding_flash
    }
    Timer {
        id: muteResumeTimer
        interval: 3000
        onTriggered: backend_stub.set_operator_channel_mute(true)
    }

    // The operator's own audio, shared by the settings page and the audio
    // controls window.
    OperatorAudio {
        id: operatorAudio
        objectName: "operatorAudio"
    }

    // ---- windows ----
    App {
        id: main_window
    }

    OnScreenWindow {
        id: logComposerStackWindow
        objectName: "logComposerStackWindow"
        title: product_name + "Operator Log"
        width: 640; height: 480
        Settings { category: "logcomposer"; property alias x: logComposerStackWindow.x
            property alias y: logComposerStackWindow.y; property alias width: logComposerStackWindow.width
            property alias height: logComposerStackWindow.height }
        onVisibleChanged: if (visible) logComposer.open()
        LogComposer { id: logComposer; anchors.fill: parent }
    }

    OnScreenWindow {
        id: audioControlsWindow
        objectName: "audioControlsWindow"
        title: product_name + "Operator Audio Controls"
        width: 500; height: 278
        Settings { category: "audiocontrols"; property alias x: audioControlsWindow.x
            property alias y: audioControlsWindow.y; property alias width: audioControlsWindow.width
            property alias height: audioControlsWindow.height }
        onVisibleChanged: visible ? audioControl.open() : audioControl.close()
        AudioQuickControl { id: audioControl; anchors.fill: parent }
    }

    OnScreenWindow {
        id: spectrumWindow
        objectName: "spectrumWindow"
        title: product_name + "Waterfall"
        width: 640; height: 480
        Settings { category: "spectrumWindow"; property alias x: spectrumWindow.x
            property alias y: spectrumWindow.y; property alias width: spectrumWindow.width
            property alias height: spectrumWindow.height }
        onVisibleChanged: if (visible) spectrumView.forceActiveFocus()
        SpectrumView { id: spectrumView; anchors.fill: parent; isEnabled: true }
    }

    OnScreenWindow {
        id: logWindow
        objectName: "logWindow"
        title: product_name + "Log"
        width: 640; height: 480
        Settings { category: "logWindow"; property alias x: logWindow.x
            property alias y: logWindow.y; property alias width: logWindow.width
            property alias height: logWindow.height }
        LogView { id: logView; anchors.fill: parent }
    }

    // The ICS-213 forms: the composer first, received forms pushed on top.
    OnScreenWindow {
        id: formsWindow
        objectName: "formsWindow"
        title: product_name + "Forms"
        width: 640; height: 580
        Settings { category: "formsWindow"; property alias x: formsWindow.x
            property alias y: formsWindow.y; property alias width: formsWindow.width
            property alias height: formsWindow.height }
        StackView { id: formsStack; objectName: "formsStack"; anchors.fill: parent; initialItem: ICS213Composer {} }
    }

    OnScreenWindow {
        id: messageWindow
        objectName: "messageWindow"
        title: product_name + "Messaging"
        width: 640; height: 480
        Settings { category: "conversationDrawer"; property alias x: messageWindow.x
            property alias y: messageWindow.y; property alias width: messageWindow.width
            property alias height: messageWindow.height }
        onClosing: messaging_window_closing()
        ConversationPageDrawer { id: conversationPage; objectName: "conversationPage"; anchors.fill: parent }
    }

    OnScreenWindow {
        id: callWindow
        objectName: "callWindow"
        title: product_name + (showInboundCallView ? "Inbound Call" : "Call")
        width: 480; height: 480
        Settings { category: "callWindow"; property alias x: callWindow.x
            property alias y: callWindow.y; property alias width: callWindow.width
            property alias height: callWindow.height }
        onVisibleChanged: {
            if (visible) {
                title = product_name + (showInboundCallView ? "Inbound Call" : "Call")
                showInboundCallView ? inboundCallPage.init() : selectiveCallPage.init()
            }
        }
        onClosing: {
            showInboundCallView ? inboundCallPage.cleanup() : selectiveCallPage.cleanup()
            showInboundCallView = false
        }
        SelectiveCallPageDrawer {
            id: selectiveCallPage
            anchors.fill: parent
            visible: !showInboundCallView
        }
        InboundCallPageDrawer {
            id: inboundCallPage
            anchors.fill: parent
            visible: showInboundCallView
        }
    }

    // ---- pop-ups ----
    PopupWindow {
        id: hangupPopup
        objectName: "hangupPopup"
        title: "Hangup Call"
        text: "Hangup?"
        icon: icon_theme_path + "hangup.svg"
        buttons: Dialog.Ok | Dialog.Cancel
        onAccepted: {
            backend_stub.operator_play(clickSound)
            hangup_call()
        }
        onRejected: backend_stub.operator_play(clickSound)
    }

    PopupWindow {
        id: exitPopup
        objectName: "exitPopup"
        title: "Exit ULMAR?"
        text: hasSystemTray ? "Click Ok to exit or Cancel to keep running in the system tray."
                            : "Click Ok to exit or Cancel to keep running."
        buttons: Dialog.Ok | Dialog.Cancel
        onAccepted: exit_application()
    }

    PopupWindow {
        id: userEventPopup
        objectName: "userEventPopup"
        title: "Attention"
        text: "Event ocurred!"
        buttons: Dialog.Ok
        onAccepted: backend_stub.operator_play(clickSound)
        onVisibleChanged: if (!visible) userEventCloseTimer.stop()
        Timer {
            id: userEventCloseTimer
            objectName: "userEventCloseTimer"
            interval: 15000
            onTriggered: userEventPopup.close()
        }
    }

    // ---- functions ----

    // The name of the configuration store for a command line: the second
    // argument after the program, when there is one, then the base name.
    function configDatabaseNameFor(args) {
        return (args.length > 2 ? args[2] : "") + "SorvaneMessengerDB"
    }
    function getConfigDatabaseName() {
        return configDatabaseNameFor(Qt.application.arguments)
    }
    function openConfigDb() {
        return LocalStorage.openDatabaseSync(getConfigDatabaseName(), "1.0",
                                             "Config Database for Sorvane Messenger", 1000000)
    }
    // The configuration store, its table made when missing.
    function configDb() {
        var db = openConfigDb()
        db.transaction(function(tx) {
            tx.executeSql("CREATE TABLE IF NOT EXISTS SorvaneMessengerConfig(config_name TEXT UNIQUE, config_value INTEGER)")
        })
        return db
    }
    // Writes `value` under `key` unless the key is stored already.
    function configDefault(key, value) {
        configDb().transaction(function(tx) {
            tx.executeSql("INSERT OR IGNORE INTO SorvaneMessengerConfig VALUES(?, ?)", [key, value])
        })
    }
    function configStore(key, value) {
        configDb().transaction(function(tx) {
            tx.executeSql("REPLACE INTO SorvaneMessengerConfig VALUES(?, ?)", [key, value])
        })
    }
    // The stored value of `key`, undefined when there is none.
    function configRead(key) {
        var value
        configDb().readTransaction(function(tx) {
            var rs = tx.executeSql("SELECT * FROM SorvaneMessengerConfig WHERE config_name = ?", [key])
            if (rs.rows.length > 0)
                value = rs.rows.item(0).config_value
        })
        return value
    }

    // Shows an event for the operator, closing it after 15 s when asked to.
    function show_user_event(text, autoClose) {
        userEventPopup.text = text
        userEventPopup.show()
        if (autoClose)
            userEventCloseTimer.restart()
        else
            userEventCloseTimer.stop()
    }

    function pad(val, width) {
        var s = "" + val
        while (s.length < width)
            s = "0" + s
        return s
    }
    function pad2(val) { return pad(val, 2) }
    function pad4(val) { return pad(val, 4) }
    function pad6(val) { return pad(val, 6) }

    function isGroupFun(address) {
        if (aleNetAddresses.indexOf(address) >= 0)
            return true
        if (address.indexOf("ANYCALL") === 0 || address.indexOf("ALLCALL") === 0)
            return true
        return address === myAddr.substring(0, 1) + "000" || address === myAddr.substring(0, 2) + "00"
                || address === myAddr.substring(0, 3) + "0"
    }

    // 31 stands for "no value".
    function lqaScore(ber, sinad) {
        return 100 * ((ber === 31 ? 0 : ber) / 60 + (sinad === 31 ? 0 : sinad) / 50)
    }
    function lqaFormat(lqa, sinad) {
        var l = lqa === 31 ? 0 : lqa
        var s = sinad === 31 ? 0 : sinad
        if (l === 0 && s === 0)
            return "NO LQA"
        return "LQA " + Math.round(lqaScore(l, s)) + "%"
    }
    function sinadFormat(sinad) {
        return sinad === 31 ? "SINAD NA" : "SINAD " + sinad + " dB"
    }
    function meterLevel(ber, sinad) {
        if (ber === 31 || sinad === 31)
            return 0
        var c = lqaScore(ber, sinad)
        if (c > 80) return 5
        if (c > 60) return 4
        if (c > 40) return 3
        if (c > 20) return 2
        if (c > 0) return 1
        return 0
    }
    function select_meter_light(ber, sinad) {
        return "qrc:/smeter" + meterLevel(ber, sinad) + "_light.svg"
    }
    function select_meter_dark(ber, sinad) {
        var level = meterLevel(ber, sinad)
        return level === 0 ? "qrc:/smeter0_dark.svg" : icon_theme_path + "smeter" + level + "_dark.svg"
    }

    function networkType(networkName) {
        var i = networkNames.indexOf(networkName)
        return i >= 0 && networkTypes[i] !== undefined ? Number(networkTypes[i]) : 6
    }
    function networkVoicePermitted(networkName) {
        var i = networkNames.indexOf(networkName)
        return i >= 0 && networkVoices[i] === true
    }
    function primarySelfAddress(networkName) {
        for (var i = 0; i < aleSelfAddrs.length; i++)
            if (aleSelfNetworks[i] === networkName && aleSelfPrimaries[i] == true)
                return aleSelfAddrs[i]
        return undefined
    }
    function primaryOnCurrentNetwork() {
        var type = networkType(activeNetwork)
        if (type < 5 || type > 6)
            return myCall
        return primarySelfAddress(activeNetwork)
    }
    function canCallOnThisNetwork(networkName) {
        if (networkType(networkName) < 5)
            return true
        return primarySelfAddress(networkName) !== undefined
    }

    function listModelSort(listModel, compare) {
        for (var i = 1; i < listModel.count; i++) {
            var j = i
            while (j > 0 && compare(listModel.get(j - 1), listModel.get(i)) > 0)
                j--
            if (j !== i)
                listModel.move(i, j, 1)
        }
    }

    function monthShort(date) {
        return Qt.locale().monthName(date.getUTCMonth(), Locale.LongFormat).substring(0, 3)
    }
    function formatTime(timestamp) {
        var d = new Date(timestamp * 1000)
        return d.getUTCDate() + " " + monthShort(d) + " " + pad2(d.getUTCHours()) + ":"
                + pad2(d.getUTCMinutes()) + ":" + pad2(d.getUTCSeconds())
    }
    function utc_tick() {
        var d = new Date()
        currentHour = d.getUTCHours()
        currentMin = d.getUTCMinutes()
        currentSec = d.getUTCSeconds()
        timeString = pad2(currentHour) + ":" + pad2(currentMin) + ":" + pad2(currentSec)
        dateString = d.getUTCDate() + " " + monthShort(d) + " " + timeString + "Z"
        dateOnlyString = d.getUTCDate() + " " + monthShort(d) + " " + d.getUTCFullYear()
    }

    function toggleMode() {
        if (radioCapModes.length === 0) {
            mode = ""
            return
        }
        modeIdx = (modeIdx + 1) % radioCapModes.length
        mode = radioCapModes[modeIdx]
        backend_stub.changeMode(mode)
    }
    function toggleAgc() {
        if (radioCapAgcLevels.length === 0) {
            agc = ""
            return
        }
        agcIdx = (agcIdx + 1) % radioCapAgcLevels.length
        agc = radioCapAgcLevels[agcIdx]
        backend_stub.changeAgc(agc)
        backend_stub.modSetting('radioAGC', agc)
    }
    function toggleSql() {
        sql = sql === "S" ? "O" : "S"
        backend_stub.changeSql(sql)
    }

    function stop_alerts() {
        emergencyCallAlertTimer.stop()
        emergencyMsgAlertTimer.stop()
        selectiveCallAlertTimer.stop()
        selectiveMsgAlertTimer.stop()
        missedCallAlertTimer.stop()
        missedCallAlertLimitTimer.stop()
    }

    function doTimedReload() {
        main_window.load_settings.start()
    }

    // ---- indicators ----
    function cw_toggle() { cw_indicator_opacity = cw_indicator_opacity > 0 ? 0.0 : 1.0 }
    function cw_flash() {
        cwFlashTimer.restart()
        cwFlashPeriodTimer.restart()
    }
    function cw_flash_done() {
        cwFlashTimer.stop()
        cw_indicator_opacity = 1.0
    }
    function selcall_indicator_toggle() {
        selcall_indicator_opacity = selcall_indicator_opacity > 0 ? 0.0 : 1.0
    }
    function selcall_indicator_flash() {
        selcallFlashTimer.restart()
        selcallFlashPeriodTimer.restart()
    }
    function selcall_indicator_flash_done() {
        selcallFlashTimer.stop()
        selcallFlashPeriodTimer.stop()
        selcall_indicator_opacity = 0.0
    }
    function selcall_indicator_flash_done_on() {
        selcallFlashTimer.stop()
        selcallFlashPeriodTimer.stop()
        selcall_indicator_opacity = 1.0
    }
    function aqc_link_indicator_toggle() { aqc_link_indicator_off = !aqc_link_indicator_off }
    function aqc_link_indicator_flash_on() {
        aqcLinkFlashTimer.restart()
        aqcLinkFlashPeriodTimer.restart()
    }
    // Flashes until told otherwise.
    function aqc_link_indicator_flash_cont() {
        aqcLinkFlashPeriodTimer.stop()
        aqcLinkFlashTimer.restart()
    }
    function aqc_link_indicator_flash_cont_off() {
        aqcLinkFlashTimer.stop()
        aqcLinkFlashPeriodTimer.stop()
        aqc_link_indicator_off = true
    }
    function aqc_link_indicator_flash_done_on() {
        aqcLinkFlashTimer.stop()
        aqcLinkFlashPeriodTimer.stop()
        aqc_link_indicator_off = false
    }
    function loc_toggle() {
        location_indicator_icon_opacity = location_indicator_icon_opacity > 0 ? 0.0 : 1.0
    }
    function loc_activity_on() {
        locFlashTimer.stop()
        location_indicator_icon_opacity = 1.0
    }
    function loc_activity_off() {
        locFlashTimer.stop()
        locFlashPeriodTimer.stop()
        location_indicator_icon_opacity = 0.0
    }
    function loc_activity_short() {
        location_indicator_icon_opacity = 1.0
        locFlashTimer.interval = 500
        loc_activity()
    }
    function loc_activity_long() {
        location_indicator_icon_opacity = 1.0
        locFlashTimer.interval = 2000
        loc_activity()
    }
    function loc_activity() {
        locFlashTimer.restart()
        locFlashPeriodTimer.restart()
    }
    function loc_flash_done() {
        locFlashTimer.stop()
        location_indicator_icon_opacity = 0.0
    }

    // ---- procedures ----

    // The kind of the link that is up, else of the call being placed.
    function currentLinkType() {
        return linkCallType > 0 ? linkCallType : selectedCallType
    }

    // Ends the link: a selective-call link with a CW hang-up (after
    // aborting a call still being sent), an ALE or AQC-ALE link with the
    // ALE hang-up.
    function hangup_call() {
        if (!isLinked)
            return
        isLinked = false
        if (currentLinkType() < 5) {
            if (hangupInProgress)
                return
            if (sendingCall)
                backend_stub.tx_abort()
            send_selcall_hangup()
            cw_flash()
        } else {
            backend_stub.send_hangup()
        }
    }
    function send_selcall_hangup() {
        if (cwIdOnHangup)
            backend_stub.send_cw_hup(myCall, cwWpm)
        else
            backend_stub.send_nocw_hup()
        hangupInProgress = true
    }

    // The forms window, at the page it shows.
    function showForms() {
        main_window.showWindow(formsWindow)
    }
    // Received forms whose pages stay open above the composer; each page
    // holds a whole form, so the forms a station sends cannot pile up.
    readonly property int receivedFormsKept: 10
    // What each received form's page was opened with, in stack order (pages
    // only leave the stack from its top, so the first depth - 1 are open).
    property var receivedForms: []
    // Shows a received ICS-213 form (its whole text, "ICS213;" first). Past
    // the pages kept, the oldest received form goes: the stack can only drop
    // pages from its top, so the newer ones are opened again with what their
    // fields show (a reply being typed included), and only the one on top is
    // made at once.
    function showReceivedForm(text) {
        var reader = "qrc:/qml/ICS213Reader.qml"
        var forms = receivedForms.slice(0, formsStack.depth - 1)
        if (forms.length < receivedFormsKept) {
            formsStack.push(reader, { "data": text })
            forms.push({ "data": text })
        } else {
            console.log("dropping the oldest received form")
            for (var i = 1; i < formsStack.depth; i++) {
                var page = formsStack.get(i)
                if (page)
                    forms[i - 1] = { "data": page.form.shownText(), "sendCaption": page.sendCaption }
            }
            forms = forms.slice(forms.length - receivedFormsKept + 1)
            forms.push({ "data": text })
            var items = []
            for (var j = 0; j < forms.length; j++)
                items.push(reader, forms[j])
            formsStack.pop(formsStack.get(0), StackView.Immediate)
            formsStack.push(items, StackView.Immediate)
        }
        receivedForms = forms
        showForms()
    }

    // Nobody answered a received selective-call message in time. A page
    // brings no link with it, so none is hung up here: a link the station
    // is in goes on until its operator or its time-out ends it.
    function message_answer_timeout() {
        if (main_window.msg_dialog.visible) {
            myCallsModel.updateStatus(0)
            missedCallsCount = myCallsModel.getMissedCount()
            stop_alerts()
            missedCallAlertTimer.start()
            missedCallAlertLimitTimer.start()
        }
    }

    function messaging_window_closing() {
        backend_stub.operator_play(clickSound)
        if (callModeVoice)
            backend_stub.setModeData()
        if (isLinked)
            hangupPopup.show()
    }

    function exit_application() {
        if (controlConnected) {
            backend_stub.tx_abort()
            backend_stub.closeCtrlConnection()
        }
        Qt.quit()
    }

    Component.onCompleted: {
        main_window.show()
        main_window.raise()
        // The keyboard too: without it the window's shortcuts reach nothing
        // until the operator clicks it (a desktop without a window manager
        // gives no window the keyboard on its own).
        main_window.requestActivate()
        if (backend_stub.fullScreen()) {
            use_fullscreen = true
            main_window.showFullScreen()
        }
        isSplitBuild = backend_stub.isSplitBuild()
    }
}
