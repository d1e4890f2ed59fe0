import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12

// How the station calls, answers, links and sounds with ALE and AQC-ALE:
// time-outs, retries, listen before transmit, ANYCALL and ALLCALL,
// soundings, the LQA exchange and how long link quality counts, the call
// detect threshold, preambles, automatic scan resumption and what happens
// at hang-up. Each change is stored and, where the link controller or the
// modem takes it at once, sent to them as well.
SettingsSubPage {
    id: alePage
    objectName: "aleSettingsPage"
    title: "ALE"

    EngineSettings {
        id: engine
        keys: ["LinkTimeout", "CallResponseTimeout", "CallAckTimeout", "ArqResponseTimeout",
               "CallRetryCount", "ArqRetryCount", "EnableLbt", "LbtTimeout", "EnableAnycall",
               "EnableAllcall", "EnableSounding", "AleLqaExchange", "LQADecay", "LQAWindow",
               "AleCallDetectThreshold", "PreambleShort", "VoxPreamble", "AutoScanTimeout",
               "UseHangupSound", "HangupSoundLength", "cwIdOnHangup"]
    }

    Component.onCompleted: stop_alerts()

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
            spacing: 6

            GroupBox {
                title: "Calls and links"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    EngineSpin {
                        objectName: "linkTimeoutSpin"; settings: engine; key: "LinkTimeout"
                        label: "Link timeout (seconds)"; from: 30; to: 3600; stepSize: 10; value: 360
                        onChanged: backend_stub.set_ale_link_timeout(value * 1000)
                    }
                    EngineSpin {
                        objectName: "callResponseSpin"; settings: engine; key: "CallResponseTimeout"
                        label: "Call response timeout (ms)"; from: 1000; to: 60000; stepSize: 500; value: 7000
                        onChanged: backend_stub.set_ale_call_response_timeout(value)
                    }
                    EngineSpin {
                        objectName: "callAckSpin"; settings: engine; key: "CallAckTimeout"
                        label: "Call acknowledge timeout (ms)"; from: 1000; to: 60000; stepSize: 500; value: 5000
                        onChanged: backend_stub.set_ale_call_ack_timeout(value)
                    }
                    EngineSpin {
                        objectName: "callRetrySpin"; settings: engine; key: "CallRetryCount"
                        label: "Call retries"; from: 0; to: 10; value: 2
                        onChanged: backend_stub.set_ale_call_retry_count(value)
                    }
                    EngineSpin {
                        objectName: "arqResponseSpin"; settings: engine; key: "ArqResponseTimeout"
                        label: "AQC-ALE ARQ response timeout (ms)"; from: 500; to: 30000; stepSize: 100; value: 2000
                        onChanged: backend_stub.set_aqc_arq_response_timeout(value)
                    }
                    EngineSpin {
                        objectName: "arqRetrySpin"; settings: engine; key: "ArqRetryCount"
                        label: "AQC-ALE ARQ retries"; from: 0; to: 20; value: 6
                        onChanged: backend_stub.set_aqc_arq_retry_count(value)
                    }
                    EngineSwitch {
                        objectName: "anycallBox"; settings: engine; key: "EnableAnycall"; text: "Answer ANYCALL"
                        onChanged: backend_stub.set_anycall_enable(on)
                    }
                    EngineSwitch {
                        objectName: "allcallBox"; settings: engine; key: "EnableAllcall"; text: "Answer ALLCALL"
                        onChanged: backend_stub.set_allcall_enable(on)
                    }
                }
            }

            GroupBox {
                title: "Listen before transmit"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    EngineSwitch {
                        objectName: "lbtBox"; settings: engine; key: "EnableLbt"; text: "Listen before transmit"
                        onChanged: backend_stub.set_lbt_enable(on)
                    }
                    EngineSpin {
                        objectName: "lbtSpin"; settings: engine; key: "LbtTimeout"
                        label: "Listen time (seconds)"; from: 0; to: 10; value: 3
                        onChanged: backend_stub.set_lbt_timeout(value * 1000)
                    }
                }
            }

            GroupBox {
                title: "Soundings and link quality"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    EngineSwitch {
                        objectName: "soundingBox"; settings: engine; key: "EnableSounding"; text: "Sound on the networks that sound"
                        onChanged: {
                            sound_enabled = on
                            backend_stub.set_sounding_enable(on)
                        }
                    }
                    EngineSwitch {
                        objectName: "lqaExchangeBox"; settings: engine; key: "AleLqaExchange"; text: "Exchange LQA when linking"
                        onChanged: backend_stub.set_ale_lqa_exchange_enable(on)
                    }
                    EngineSpin {
                        objectName: "lqaDecaySpin"; settings: engine; key: "LQADecay"
                        label: "LQA kept for (days)"; from: 1; to: 30; value: 7
                        onChanged: lqa_decay = value
                    }
                    EngineSpin {
                        objectName: "lqaWindowSpin"; settings: engine; key: "LQAWindow"
                        label: "LQA window (hours)"; from: 1; to: 24; value: 2
                        onChanged: lqa_window = value
                    }
                    EngineSpin {
                        objectName: "thresholdSpin"; settings: engine; key: "AleCallDetectThreshold"
                        label: "Call detect threshold (%)"; from: 1; to: 100; value: 30
                        onChanged: backend_stub.set_call_detect_threshold(value / 100)
                    }
                }
            }

            GroupBox {
                title: "Preambles, scanning and hang-up"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    EngineSpin {
                        objectName: "preambleShortSpin"; settings: engine; key: "PreambleShort"
                        label: "Short preamble (seconds)"; from: 0; to: 30; value: 2
                        onChanged: preamble_short = value * 1000
                    }
                    EngineSpin {
                        objectName: "voxPreambleSpin"; settings: engine; key: "VoxPreamble"
                        label: "VOX preamble (ms)"; from: 0; to: 2000; stepSize: 50; value: 0
                    }
                    EngineSpin {
                        objectName: "autoScanSpin"; settings: engine; key: "AutoScanTimeout"
                        label: "Resume scanning after (seconds, 0 never)"; from: 0; to: 300; stepSize: 10; value: 0
                        onChanged: backend_stub.set_auto_scan_timeout(value * 1000)
                    }
                    EngineSwitch {
                        id: hangupSoundBox
                        objectName: "hangupSoundBox"; settings: engine; key: "UseHangupSound"; text: "Hang-up sound"
                        onChanged: backend_stub.set_use_hangup_sound(on, hangupLength.value * 1000)
                    }
                    EngineSpin {
                        id: hangupLength
                        objectName: "hangupLengthSpin"; settings: engine; key: "HangupSoundLength"
                        label: "Hang-up sound length (seconds)"; from: 0; to: 10; value: 0
                        onChanged: backend_stub.set_use_hangup_sound(hangupSoundBox.checked, value * 1000)
                    }
                    EngineSwitch {
                        objectName: "cwIdBox"; settings: engine; key: "cwIdOnHangup"; text: "CW identification on hang-up"
                        onChanged: cwIdOnHangup = on
                    }
                }
            }
        }
    }
}
