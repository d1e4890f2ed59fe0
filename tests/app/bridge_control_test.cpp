// Radio and audio control, database and link-controller requests: what
// each slot puts on ctl_be_req, and the ALE-net CSV import.

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>
#include <fstream>

#include "addressdbctrlmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "bridge_fixture.h"
#include "channeldbctrlmsg.pb.h"
#include "controlmsg.pb.h"
#include "host_fixture.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "lqadbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"
#include "signal_log.h"
#include "wire_bytes.h"

namespace apptest {
namespace {

std::string decode_raw(const std::string& bytes) { return ::wire::decode_raw(bytes, ULMAR_PROTOC); }

// Builds a message with nothing but its type filled in. The type is part of the inner payload too,
// as field 1, so even a request without arguments has bytes to compare.
template <class Msg>
Msg of(MessageType type) {
    Msg msg;
    msg.set_type(type);
    return msg;
}

using radio = RadioControllerCtrlMsg;
using lc = LinkControllerCtrlMsg;

// One slot call and the one message it must send: the envelope's type and
// the inner message's exact bytes (so no field more, none less).
struct row {
    // Names the slot and its special case in failure messages, since the loops over the rows have
    // no other way to tell them apart.
    const char* what;
    std::function<int(backend_stub_qt&)> call;
    // Written as a plain number rather than as the enumerator, so a renumbered enum shows up here.
    // The payload is built from the enumerator, and the two must agree.
    int type;
    std::string payload;
};

// Serializes the expected message after fill has set its fields. Fields equal to their default (0,
// false or an empty string) take no bytes on the wire, so a row leaves them out, and a slot
// passing 0 must produce the same bytes as one that never set the field.
template <class Msg, class Fill>
std::string bytes(MessageType type, Fill fill) {
    auto msg = of<Msg>(type);
    fill(msg);
    return msg.SerializeAsString();
}
template <class Msg>
std::string bytes(MessageType type) {
    return of<Msg>(type).SerializeAsString();
}

// Slots that return nothing run through this.
template <class Fn>
std::function<int(backend_stub_qt&)> v(Fn fn) {
    // Returning 0 lets void slots share the row type and the check for a zero result with the
    // slots that do return a status.
    return [fn](backend_stub_qt& b) {
        fn(b);
        return 0;
    };
}

// Rows for sound devices and the radio. The levels 0.75, 0.5 and 0.25 are exact in binary, so the
// expected bytes do not depend on rounding. The rows with level 0 or a false flag expect a message
// that holds just its type.
std::vector<row> audio_and_radio_rows() {
    return {
        {"reinitialize_audio", v([](auto& b) { b.reinitialize_audio(); }), 10085,
         bytes<AudioControlMsg>(AUDIO_IF_RESCAN)},
        {"sink_get_devices", v([](auto& b) { b.sink_get_devices(); }), 70,
         bytes<AudioControlMsg>(SINK_GET_DEVICES)},
        {"source_get_devices", v([](auto& b) { b.source_get_devices(); }), 77,
         bytes<AudioControlMsg>(SOURCE_GET_DEVICES)},
        {"stream_open_device", v([](auto& b) { b.stream_open_device(); }), 78,
         bytes<AudioControlMsg>(STREAM_OPEN_DEVICE)},
        {"stream_close_device", v([](auto& b) { b.stream_close_device(); }), 75,
         bytes<AudioControlMsg>(STREAM_CLOSE_DEVICE)},
        {"set_output_level", v([](auto& b) { b.set_output_level(0.75f); }), 74,
         bytes<AudioControlMsg>(SET_OUTPUT_LEVEL, [](auto& m) { m.set_level(0.75f); })},
        {"set_output_level 0", v([](auto& b) { b.set_output_level(0.0f); }), 74,
         bytes<AudioControlMsg>(SET_OUTPUT_LEVEL)},
        {"set_input_level", v([](auto& b) { b.set_input_level(0.5f); }), 79,
         bytes<AudioControlMsg>(SET_INPUT_LEVEL, [](auto& m) { m.set_level(0.5f); })},
        {"sink_tx_abort", v([](auto& b) { b.sink_tx_abort(); }), 85,
         bytes<AudioControlMsg>(SINK_TX_ABORT)},
        {"openCat", [](auto& b) { return b.openCat(); }, 723, bytes<radio>(OPEN_DRIVER)},
        {"changeCatControl", [](auto& b) { return b.changeCatControl("None@FF"); }, 706,
         bytes<radio>(CHANGE_DRIVER, [](auto& m) { m.set_radio_name("None@FF"); })},
        {"changeCatSerialDevice",
         [](auto& b) { return b.changeCatSerialDevice("/dev/ttyUSB0", 9600, 8, 0, 1, true); }, 711,
         bytes<radio>(CHANGE_SERIAL_DEVICE,
                      [](auto& m) {
                          // The device travels as an entry of a repeated field although there is a
                          // single one. Parity is 0 in this call and therefore absent from the
                          // expected entry; the next row, with -3, shows that it is passed on when
                          // it is not zero.
                          auto* d = m.add_serial_devices();
                          d->set_name("/dev/ttyUSB0");
                          d->set_baud(9600);
                          d->set_bits(8);
                          d->set_stopbits(1);
                          d->set_rtscts(true);
                      })},
        {"changeCatSerialDevice none, negative numbers",
         [](auto& b) { return b.changeCatSerialDevice("none", -1, -2, -3, -4, false); }, 711,
         bytes<radio>(CHANGE_SERIAL_DEVICE,
                      [](auto& m) {
                          // Lower-case "none" is an ordinary name that is sent, unlike "None",
                          // which NoneSerialDeviceSendsNothing covers. The numbers go out as
                          // given: negative values are neither clamped nor refused on this side.
                          auto* d = m.add_serial_devices();
                          d->set_name("none");
                          d->set_baud(-1);
                          d->set_bits(-2);
                          d->set_parity(-3);
                          d->set_stopbits(-4);
                      })},
        {"setPttControlType", [](auto& b) { return b.setPttControlType("RTS"); }, 717,
         bytes<radio>(CHANGE_PTT_TYPE, [](auto& m) { m.set_ptt_type("RTS"); })},
        {"channelUp", [](auto& b) { return b.channelUp(); }, 724, bytes<radio>(CHANNEL_UP)},
        {"channelDown", [](auto& b) { return b.channelDown(); }, 725, bytes<radio>(CHANNEL_DOWN)},
        {"changeMode", [](auto& b) { return b.changeMode("USB"); }, 726,
         bytes<radio>(CHANGE_MODE, [](auto& m) { m.set_mode("USB"); })},
        {"changeAgc", [](auto& b) { return b.changeAgc("FAST"); }, 727,
         bytes<radio>(CHANGE_AGC, [](auto& m) { m.set_agc("FAST"); })},
        {"changeSql", [](auto& b) { return b.changeSql("O"); }, 728,
         bytes<radio>(CHANGE_SQUELCH, [](auto& m) { m.set_squelch("O"); })},
        {"setMemMode", [](auto& b) { return b.setMemMode(); }, 729, bytes<radio>(SET_MEM_MODE)},
        {"setFrequency", [](auto& b) { return b.setFrequency(7102000.0); }, 705,
         bytes<radio>(SET_FREQUENCY, [](auto& m) { m.set_frequency(7102000.0); })},
        {"setScan true", [](auto& b) { return b.setScan(true); }, 731,
         bytes<radio>(SET_SCAN, [](auto& m) { m.set_enable(true); })},
        {"setScan false", [](auto& b) { return b.setScan(false); }, 731, bytes<radio>(SET_SCAN)},
        {"GetScanStatus", [](auto& b) { return b.GetScanStatus(); }, 704, bytes<radio>(SCAN_STATUS)},
        {"volumeUp", [](auto& b) { return b.volumeUp(); }, 733, bytes<radio>(VOLUME_UP)},
        {"volumeDown", [](auto& b) { return b.volumeDown(); }, 734, bytes<radio>(VOLUME_DOWN)},
        {"volumeSet", [](auto& b) { return b.volumeSet(0.25f); }, 753,
         bytes<radio>(VOLUME_SET, [](auto& m) { m.set_volume(0.25f); })},
        {"volumeSet 0", [](auto& b) { return b.volumeSet(0.0f); }, 753, bytes<radio>(VOLUME_SET)},
        {"setModeData", [](auto& b) { return b.setModeData(); }, 736, bytes<radio>(SET_MODE_DATA)},
        {"setModeVoice", [](auto& b) { return b.setModeVoice(); }, 737, bytes<radio>(SET_MODE_VOICE)},
        {"setUseDataMode", v([](auto& b) { b.setUseDataMode(true); }), 738,
         bytes<radio>(SET_USE_DATA_MODE, [](auto& m) { m.set_enable(true); })},
        {"setPullRtsHigh", v([](auto& b) { b.setPullRtsHigh(true); }), 739,
         bytes<radio>(SET_PULL_RTS_HIGH, [](auto& m) { m.set_enable(true); })},
        {"setPullDtrHigh", v([](auto& b) { b.setPullDtrHigh(true); }), 740,
         bytes<radio>(SET_PULL_DTR_HIGH, [](auto& m) { m.set_enable(true); })},
        {"setMuteDisabled", [](auto& b) { return b.setMuteDisabled(true); }, 757,
         bytes<radio>(USER_MUTE_DISABLE, [](auto& m) { m.set_enable(true); })},
        {"getSerialDevices", v([](auto& b) { b.getSerialDevices(); }), 710,
         bytes<radio>(GET_SERIAL_DEVICES)},
        {"getPttDevices", v([](auto& b) { b.getPttDevices(); }), 713, bytes<radio>(GET_PTT_DEVICES)},
        {"getSupportedRadios", v([](auto& b) { b.getSupportedRadios(); }), 712,
         bytes<radio>(GET_SUPPORTED_RADIOS)},
        {"getChannel", v([](auto& b) { b.getChannel(); }), 721, bytes<radio>(GET_CHANNEL)},
        {"getRadioCaps", v([](auto& b) { b.getRadioCaps(); }), 755, bytes<radio>(GET_RADIO_CAPS)},
    };
}

// Rows for the address, link quality, channel, network, net and setting requests. Most map
// arguments straight to fields; those worth care are the ones that convert a value or derive a
// field from another argument.
std::vector<row> database_rows() {
    using addr = AddressDbCtrlMsg;
    using chan = ChannelDbCtrlMsg;
    using net = NetworkDbCtrlMsg;
    using alenet = AleNetDbCtrlMsg;
    using set = SettingsDbCtrlMsg;
    // New and modify requests carry the same fields and differ in their type, so one helper serves
    // both rows. The calls pass five flags of which two are false; those two are missing here, and
    // scan is a number, so true arrives as 1.
    auto channel = [](MessageType t) {
        return bytes<chan>(t, [](auto& m) {
            m.set_name("CH'1");
            m.set_frequency(7102500.0);
            m.set_mode("USB");
            m.set_scan(1);
            m.set_tx(true);
            m.set_band_tx_enable(true);
        });
    };
    // There is no scan argument in the calls: the bridge derives scan = 1 from the dwell of 5. The
    // false flag among the three is again left out of the expected message.
    auto network = [](MessageType t) {
        return bytes<net>(t, [](auto& m) {
            m.set_name("ALE1");
            m.set_scan(1);
            m.set_dwell(5);
            m.set_net_type(6);
            m.set_sound(60);
            m.set_preamble(3);
            m.set_report_sys("R");
            m.set_voice(true);
            m.set_filter_short_addrs(true);
            m.set_channels("A,B");
        });
    };
    // Arguments and fields stand in the same order here: name, address, network, link, response
    // and the members as one comma-separated string.
    auto ale_net = [](MessageType t) {
        return bytes<alenet>(t, [](auto& m) {
            m.set_name("N");
            m.set_address("ADDR");
            m.set_network("ALE1");
            m.set_link(1);
            m.set_response(2);
            m.set_members("A,B");
        });
    };
    return {
        {"newAddress primary 2", [](auto& b) { return b.newAddress("W1AW", "ALE1", 2); }, 10,
         bytes<addr>(NEW_ADDRESS,
                     [](auto& m) {
                         // The primary argument is a number in the call but a flag in the message,
                         // so 2 becomes true. The modAddress row passes 0, which is false and
                         // leaves the field out.
                         m.set_address("W1AW");
                         m.set_network("ALE1");
                         m.set_primary(true);
                     })},
        {"modAddress", [](auto& b) { return b.modAddress("A", "N1", "B", "N2", 0); }, 11,
         bytes<addr>(MOD_ADDRESS,
                     [](auto& m) {
                         // The old address and network come first in the call and identify the
                         // entry; the new pair follows.
                         m.set_old_address("A");
                         m.set_old_network("N1");
                         m.set_address("B");
                         m.set_network("N2");
                     })},
        {"deleteAddress", [](auto& b) { return b.deleteAddress("A", "N"); }, 12,
         bytes<addr>(DELETE_ADDRESS,
                     [](auto& m) {
                         m.set_address("A");
                         m.set_network("N");
                     })},
        {"findAddress", [](auto& b) { return b.findAddress("A", "N"); }, 13,
         bytes<addr>(FIND_ADDRESS,
                     [](auto& m) {
                         m.set_address("A");
                         m.set_network("N");
                     })},
        {"getAllAddresses", [](auto& b) { return b.getAllAddresses(); }, 14,
         bytes<addr>(GET_ADDRESSES)},
        {"getSortedLqa",
         [](auto& b) {
             // The frequencies come as a list of variants, as QML may supply them: a number, a
             // numeric text and a text that is no number. The last argument is 0 and so has no
             // field in the expected message.
             return b.getSortedLqa({7102000, "7102000", "abc"}, "W1AW", 7, 1, true, 0);
         },
         42,
         bytes<LqaDbCtrlMsg>(LQA_GET_SORTED,
                             [](auto& m) {
                                 m.set_address("W1AW");
                                 // Each list entry gives one frequency. "abc" turns into 0.0 and
                                 // keeps its place, because elements of a repeated field are
                                 // written even when they are zero.
                                 m.add_freqs(7102000.0);
                                 m.add_freqs(7102000.0);
                                 m.add_freqs(0.0);
                                 m.set_days(7);
                                 m.set_window_hours(1);
                                 m.set_sorted(true);
                             })},
        {"getHistoricalLqa", [](auto& b) { return b.getHistoricalLqa({5000000.7}, "W1AW", 3); }, 43,
         bytes<LqaDbCtrlMsg>(LQA_GET_HISTORICAL,
                             [](auto& m) {
                                 m.set_address("W1AW");
                                 m.add_freqs(5000001.0);  // QVariant::toInt rounds a double
                                 m.set_days(3);
                             })},
        {"newChannel",
         [](auto& b) { return b.newChannel("CH'1", 7102500.0, "USB", true, true, false, true, false); },
         30, channel(NEW_CHANNEL)},
        {"modChannel",
         [](auto& b) { return b.modChannel("CH'1", 7102500.0, "USB", true, true, false, true, false); },
         31, channel(MOD_CHANNEL)},
        {"deleteChannel", [](auto& b) { return b.deleteChannel("X"); }, 32,
         bytes<chan>(DELETE_CHANNEL, [](auto& m) { m.set_name("X"); })},
        {"deleteChannels", [](auto& b) { return b.deleteChannels(); }, 38,
         bytes<chan>(DELETE_CHANNELS)},
        {"findChannel by frequency", [](auto& b) { return b.findChannel(7102000.0); }, 33,
         bytes<chan>(FIND_CHANNEL, [](auto& m) { m.set_frequency(7102000.0); })},
        {"findChannel by name", [](auto& b) { return b.findChannel(QString("X")); }, 36,
         bytes<chan>(FIND_CHANNEL_BY_NAME, [](auto& m) { m.set_name("X"); })},
        {"findChannels", [](auto& b) { return b.findChannels({1, 2}); }, 34,
         bytes<chan>(FIND_CHANNELS,
                     [](auto& m) {
                         // Whole numbers in the list become doubles, in the order given. With an
                         // empty list the repeated field disappears, and the next row expects the
                         // bare type.
                         m.add_frequencies(1.0);
                         m.add_frequencies(2.0);
                     })},
        {"findChannels empty", [](auto& b) { return b.findChannels({}); }, 34,
         bytes<chan>(FIND_CHANNELS)},
        {"getChannels", [](auto& b) { return b.getChannels(); }, 35, bytes<chan>(GET_CHANNELS)},
        {"getChannelsFiltered", [](auto& b) { return b.getChannelsFiltered("ALE1"); }, 39,
         bytes<chan>(GET_CHANNELS_FILTERED, [](auto& m) { m.set_name("ALE1"); })},
        {"newNetwork dwell 5",
         [](auto& b) { return b.newNetwork("ALE1", 5, 6, 60, 3, "R", true, false, true, "A,B"); },
         50, network(NEW_NETWORK)},
        {"modNetwork dwell 5",
         [](auto& b) { return b.modNetwork("ALE1", 5, 6, 60, 3, "R", true, false, true, "A,B"); },
         51, network(MOD_NETWORK)},
        {"newNetwork dwell 0",
         [](auto& b) { return b.newNetwork("N", 0, 4, 0, 0, "", false, false, false, ""); }, 50,
         bytes<net>(NEW_NETWORK,
                    [](auto& m) {
                        // A dwell of 0 means that neither dwell nor scan is sent, so what remains
                        // is the name and the network type.
                        m.set_name("N");
                        m.set_net_type(4);
                    })},
        {"newNetwork negative dwell",
         [](auto& b) { return b.newNetwork("N", -1, 4, 0, 0, "", false, false, false, ""); }, 50,
         bytes<net>(NEW_NETWORK,
                    [](auto& m) {
                        // A negative dwell is passed on unchanged but does not switch scan on.
                        // Together with the rows for 5 and 0 this pins the rule that scan is set
                        // for a dwell above zero.
                        m.set_name("N");
                        m.set_dwell(-1);
                        m.set_net_type(4);
                    })},
        {"modNetworkScan", [](auto& b) { return b.modNetworkScan("A", 10); }, 57,
         bytes<net>(MOD_NETWORK_SCAN,
                    [](auto& m) {
                        // This request carries the dwell alone: scan stays unset even though 10 is
                        // above zero, unlike in newNetwork and modNetwork.
                        m.set_name("A");
                        m.set_dwell(10);
                    })},
        {"deleteNetwork", [](auto& b) { return b.deleteNetwork("A"); }, 52,
         bytes<net>(DELETE_NETWORK, [](auto& m) { m.set_name("A"); })},
        {"deleteNetworks", [](auto& b) { return b.deleteNetworks(); }, 56,
         bytes<net>(DELETE_NETWORKS)},
        {"findNetwork", [](auto& b) { return b.findNetwork("A"); }, 53,
         bytes<net>(FIND_NETWORK, [](auto& m) { m.set_name("A"); })},
        {"getNetworks", [](auto& b) { return b.getNetworks(); }, 54, bytes<net>(GET_NETWORKS)},
        {"newNet", [](auto& b) { return b.newNet("N", "ADDR", "ALE1", 1, 2, "A,B"); }, 20,
         ale_net(NEW_NET)},
        {"modNet", [](auto& b) { return b.modNet("N", "ADDR", "ALE1", 1, 2, "A,B"); }, 21,
         ale_net(MOD_NET)},
        {"deleteNet", [](auto& b) { return b.deleteNet("N"); }, 22,
         bytes<alenet>(DELETE_NET, [](auto& m) { m.set_name("N"); })},
        {"deleteNets", [](auto& b) { return b.deleteNets(); }, 26, bytes<alenet>(DELETE_NETS)},
        {"findNet", [](auto& b) { return b.findNet("N"); }, 23,
         bytes<alenet>(FIND_NET, [](auto& m) { m.set_name("N"); })},
        {"getNets", [](auto& b) { return b.getNets(); }, 24, bytes<alenet>(GET_NETS)},
        {"newSetting", [](auto& b) { return b.newSetting("k", "v"); }, 60,
         bytes<set>(NEW_SETTING,
                    [](auto& m) {
                        // The value is plain text. When it is empty, as in the modSetting row that
                        // follows, the field vanishes and the receiver sees the key alone. The
                        // getSetting row uses a key with the UTF-8 bytes C3 A9 to show that it
                        // passes through QString unharmed.
                        m.set_config_name("k");
                        m.set_config_value("v");
                    })},
        {"modSetting empty value", [](auto& b) { return b.modSetting("k", ""); }, 61,
         bytes<set>(MOD_SETTING, [](auto& m) { m.set_config_name("k"); })},
        {"deleteSetting", [](auto& b) { return b.deleteSetting("k"); }, 62,
         bytes<set>(DELETE_SETTING, [](auto& m) { m.set_config_name("k"); })},
        {"getSetting", [](auto& b) { return b.getSetting("k\xc3\xa9"); }, 63,
         bytes<set>(GET_SETTING, [](auto& m) { m.set_config_name("k\xc3\xa9"); })},
    };
}

// Rows for the link controller. Its many settings share a few fields, such as msec, count and
// value, and the message type says which setting is meant; mixing up two types would change the
// wrong one without any difference in the other fields.
std::vector<row> link_controller_rows() {
    // Expected message for a time in milliseconds. It is meant for nonzero times; the row with
    // timeout 0 uses the bare type, which would give the same bytes.
    auto msec = [](MessageType t, int ms) {
        return bytes<lc>(t, [ms](auto& m) { m.set_msec(ms); });
    };
    // Counts are signed and go out unchecked, as the row with -4 shows.
    auto count = [](MessageType t, int n) {
        return bytes<lc>(t, [n](auto& m) { m.set_count(n); });
    };
    // The switches are tried with true, because false would leave no trace in the payload and
    // prove little about the field used.
    auto value = [](MessageType t) { return bytes<lc>(t, [](auto& m) { m.set_value(true); }); };
    return {
        {"set_auto_scan_timeout", [](auto& b) { return b.set_auto_scan_timeout(60000); }, 759,
         msec(SET_AUTO_SCAN_TIMEOUT, 60000)},
        {"set_auto_scan_timeout 0", [](auto& b) { return b.set_auto_scan_timeout(0); }, 759,
         bytes<lc>(SET_AUTO_SCAN_TIMEOUT)},
        {"set_call_listen_timeout", [](auto& b) { return b.set_call_listen_timeout(1); }, 838,
         msec(LC_SET_CALL_LISTEN_TIMEOUT, 1)},
        {"set_selcall_call_timeout", [](auto& b) { return b.set_selcall_call_timeout(2); }, 836,
         msec(LC_SET_SELCALL_CALL_TIMEOUT, 2)},
        {"set_ale_link_timeout", [](auto& b) { return b.set_ale_link_timeout(3); }, 810,
         msec(LC_SET_ALE_LINK_TIMEOUT, 3)},
        {"set_ale_call_response_timeout",
         [](auto& b) { return b.set_ale_call_response_timeout(4); }, 811,
         msec(LC_SET_ALE_CALL_RESPONSE_TIMEOUT, 4)},
        {"set_ale_call_ack_timeout", [](auto& b) { return b.set_ale_call_ack_timeout(5); }, 812,
         msec(LC_SET_ALE_CALL_ACK_TIMEOUT, 5)},
        {"set_aqc_arq_response_timeout", [](auto& b) { return b.set_aqc_arq_response_timeout(6); },
         815, msec(LC_SET_AQC_ARQ_RESPONSE_TIMEOUT, 6)},
        {"set_response_preamble_length",
         [](auto& b) { return b.set_response_preamble_length(7); }, 805,
         msec(LC_SET_RESPONSE_PREAMBLE_LENGTH, 7)},
        {"set_ale_call_cycle_time", [](auto& b) { return b.set_ale_call_cycle_time(8); }, 806,
         msec(LC_SET_ALE_CALL_CYCLE_TIME, 8)},
        {"set_tune_preamble", [](auto& b) { return b.set_tune_preamble(9); }, 822,
         msec(LC_SET_TUNE_PREAMBLE, 9)},
        {"set_tune_gap", [](auto& b) { return b.set_tune_gap(10); }, 851, msec(LC_SET_TUNE_GAP, 10)},
        {"set_vox_preamble", [](auto& b) { return b.set_vox_preamble(11); }, 823,
         msec(LC_SET_VOX_PREAMBLE, 11)},
        {"set_silence_preamble", [](auto& b) { return b.set_silence_preamble(12); }, 824,
         msec(LC_SET_SILENCE_PREAMBLE, 12)},
        {"set_sounding_timeout", [](auto& b) { return b.set_sounding_timeout(13); }, 829,
         msec(LC_SET_SOUNDING_TIMEOUT, 13)},
        {"set_lbt_timeout", [](auto& b) { return b.set_lbt_timeout(3000); }, 827,
         msec(LC_SET_LBT_TIMEOUT, 3000)},
        {"set_ale_call_retry_count", [](auto& b) { return b.set_ale_call_retry_count(2); }, 813,
         count(LC_SET_ALE_CALL_RETRY_COUNT, 2)},
        {"set_ale_msg_retry_count", [](auto& b) { return b.set_ale_msg_retry_count(3); }, 814,
         count(LC_SET_ALE_MSG_RETRY_COUNT, 3)},
        {"set_aqc_arq_retry_count", [](auto& b) { return b.set_aqc_arq_retry_count(-4); }, 816,
         count(LC_SET_AQC_ARQ_RETRY_COUNT, -4)},
        {"set_lbt_enable", [](auto& b) { return b.set_lbt_enable(true); }, 828,
         value(LC_SET_LBT_ENABLE)},
        {"set_sounding_enable", [](auto& b) { return b.set_sounding_enable(true); }, 830,
         value(LC_SET_SOUNDING_ENABLE)},
        {"set_anycall_enable", [](auto& b) { return b.set_anycall_enable(true); }, 832,
         value(LC_SET_ANYCALL_ENABLE)},
        {"set_allcall_enable", [](auto& b) { return b.set_allcall_enable(true); }, 833,
         value(LC_SET_ALLCALL_ENABLE)},
        {"set_ale_lqa_exchange_enable", [](auto& b) { return b.set_ale_lqa_exchange_enable(true); },
         845, value(LC_SET_ALE_LQA_EXCHANGE_ENABLE)},
        {"set_aqc_use_allcall_preamble",
         [](auto& b) { return b.set_aqc_use_allcall_preamble(true); }, 820,
         value(LC_SET_AQC_USE_ALLCALL_PREAMBLE)},
        {"filterShortAddrs", [](auto& b) { return b.filterShortAddrs(true); }, 847,
         value(LC_FILTER_SHORT_ADDRS)},
        {"set_scan_resume_on_hangup", [](auto& b) { return b.set_scan_resume_on_hangup(true); },
         826, value(LC_SET_SCAN_ON_HANGUP)},
        {"set_reporting", [](auto& b) { return b.set_reporting(true); }, 846,
         value(LC_SET_REPORTING)},
        {"set_use_hangup_sound off", [](auto& b) { return b.set_use_hangup_sound(false, 3000); },
         825, msec(LC_SET_USE_HANGUP_SOUND, 3000)},
        {"set_use_hangup_sound on", [](auto& b) { return b.set_use_hangup_sound(true, 2000); }, 825,
         bytes<lc>(LC_SET_USE_HANGUP_SOUND,
                   [](auto& m) {
                       // Both arguments are sent when the sound is on. In the row before, with the
                       // sound off, the 3000 ms still goes out and just the false flag is missing,
                       // so the time does not depend on the switch.
                       m.set_value(true);
                       m.set_msec(2000);
                   })},
        {"set_shares_report_url", [](auto& b) { return b.set_shares_report_url("https://x"); }, 849,
         bytes<lc>(LC_SET_SHARES_REPORT_URL, [](auto& m) { m.set_url("https://x"); })},
        {"set_shares_report_key", [](auto& b) { return b.set_shares_report_key("s3cret"); }, 848,
         bytes<lc>(LC_SET_SHARES_REPORT_KEY, [](auto& m) { m.set_key("s3cret"); })},
        {"set_address", [](auto& b) { return b.set_address("1234", "123456", "W1AW", "9801"); },
         800,
         bytes<lc>(LC_SET_ADDRESS,
                   [](auto& m) {
                       // The argument order is address, six-digit address, callsign, relay
                       // address. It differs from the order of the field numbers, where the
                       // six-digit one comes last as 13, so swapping two of these strings would
                       // compile and be caught only by the bytes.
                       m.set_address("1234");
                       m.set_address6("123456");
                       m.set_callsign("W1AW");
                       m.set_relayaddress("9801");
                   })},
        {"lc_set_id", [](auto& b) { return b.lc_set_id("W1AW"); }, 837,
         bytes<lc>(LC_SET_ID, [](auto& m) { m.set_callsign("W1AW"); })},
        {"set_gps_location", [](auto& b) { return b.set_gps_location(45.5f, -122.25f); }, 802,
         bytes<lc>(LC_SET_GPS_LOCATION,
                   [](auto& m) {
                       // The slot takes floats. 45.5 and -122.25 are exact in binary, so widening
                       // them loses nothing and the comparison with these literals holds to the
                       // last bit.
                       m.set_lat(45.5);
                       m.set_lon(-122.25);
                   })},
        {"set_gps_status", [](auto& b) { return b.set_gps_status(3); }, 803,
         bytes<lc>(LC_SET_GPS_STATUS, [](auto& m) { m.set_status(3); })},
        {"set_gps_enable", [](auto& b) { return b.set_gps_enable(true); }, 804,
         bytes<lc>(LC_SET_GPS_ENABLE, [](auto& m) { m.set_enabled(true); })},
        {"set_gps_automatic", [](auto& b) { return b.set_gps_automatic(true); }, 850,
         bytes<lc>(LC_SET_GPS_AUTOMATIC, [](auto& m) { m.set_automatic(true); })},
        {"hold_ale_link_timeout", [](auto& b) { return b.hold_ale_link_timeout(); }, 839,
         bytes<lc>(LC_HOLD_ALE_LINK_TIMEOUT)},
        {"resume_ale_link_timeout", [](auto& b) { return b.resume_ale_link_timeout(); }, 840,
         bytes<lc>(LC_RESUME_ALE_LINK_TIMEOUT)},
        {"scan_resume", [](auto& b) { return b.scan_resume(); }, 831, bytes<lc>(LC_SCAN_RESUME)},
        {"tx_abort", [](auto& b) { return b.tx_abort(); }, 801, bytes<lc>(LC_TX_ABORT)},
    };
}

// Joins the three tables. The closed-link test also relies on the number of rows, so each row must
// stand for a call that sends exactly one message; slots that send two or none have tests of their
// own.
std::vector<row> every_row() {
    auto all = audio_and_radio_rows();
    for (auto& r : database_rows()) all.push_back(r);
    for (auto& r : link_controller_rows()) all.push_back(r);
    return all;
}

using ControlTest = open_link_test;

TEST_F(ControlTest, EverySlotSendsOneMessageWithExactlyItsFields) {
    for (const auto& r : every_row()) {
        EXPECT_EQ(r.call(bridge), 0) << r.what;
        // Takes the messages out of the mailbox, so each round starts empty and the expected count
        // is 1 every time. A leftover from one slot would be blamed on the next.
        const auto sent = wire::requests();
        // Stops the test on a wrong count, since the lines below read the first message.
        ASSERT_EQ(sent.size(), 1u) << r.what;
        EXPECT_EQ(sent[0].type, r.type) << r.what;
        // Comparing in hex keeps a failure readable, as the payloads hold bytes that do not print.
        EXPECT_EQ(::wire::hex(sent[0].payload), ::wire::hex(r.payload)) << r.what;
    }
}

// The wire format read by protoc itself, once per message class: pins the
// field numbers independently of our generated classes.
TEST_F(ControlTest, FieldNumbersAsProtocReadsThem) {
    // The texts are what protoc prints without a schema: field numbers and raw values. 0x3f000000
    // is the float 0.5, and the escaped string in the getSortedLqa entry is the double 1.0 as
    // eight little-endian bytes, ending in F0 3F, where octal 360 is F0 and the question mark is
    // 3F. Fields at their default are missing from the text, such as parity (4) in the serial
    // device entry.
    const std::vector<std::pair<std::function<void()>, std::string>> table{
        {[&] { bridge.set_input_level(0.5f); }, "1: 79\n5: 0x3f000000\n"},
        {[&] { bridge.changeCatSerialDevice("/dev/ttyUSB0", 9600, 8, 0, 1, true); },
         "1: 711\n6 {\n  1: \"/dev/ttyUSB0\"\n  2: 9600\n  3: 8\n  5: 1\n  6: 1\n}\n"},
        {[&] { bridge.newAddress("W1AW", "ALE1", 2); }, "1: 10\n4: \"W1AW\"\n5: \"ALE1\"\n6: 1\n"},
        {[&] { bridge.getSortedLqa({1}, "A", 7, 1, true, 2); },
         "1: 42\n2: \"A\"\n9: \"\\000\\000\\000\\000\\000\\000\\360?\"\n10: 7\n11: 1\n12: 2\n13: 1\n"},
        {[&] { bridge.newChannel("X", 0, "USB", true, false, false, false, true); },
         "1: 30\n2: \"X\"\n5: \"USB\"\n6: 1\n10: 1\n"},
        {[&] { bridge.modNetworkScan("A", 10); }, "1: 57\n2: \"A\"\n4: 10\n"},
        {[&] { bridge.newNet("N", "A", "B", 1, 2, "M"); },
         "1: 20\n2: \"N\"\n3: \"A\"\n4: \"B\"\n5: 1\n6: 2\n7: \"M\"\n"},
        {[&] { bridge.modSetting("k", "v"); }, "1: 61\n2: \"k\"\n3: \"v\"\n"},
        {[&] { bridge.set_lbt_timeout(3000); }, "1: 827\n10: 3000\n"},
        {[&] { bridge.set_ale_call_retry_count(2); }, "1: 813\n9: 2\n"},
        {[&] { bridge.set_address("1234", "123456", "W1AW", "9801"); },
         "1: 800\n2: \"1234\"\n3: \"W1AW\"\n4: \"9801\"\n13: \"123456\"\n"},
        {[&] { bridge.lc_set_id("W1AW"); }, "1: 837\n3: \"W1AW\"\n"},
        {[&] { bridge.set_gps_enable(true); }, "1: 804\n8: 1\n"},
        {[&] { bridge.set_gps_automatic(true); }, "1: 850\n19: 1\n"},
        {[&] { bridge.tx_abort(); }, "1: 801\n"},
        {[&] { bridge.openCat(); }, "1: 723\n"},
        {[&] { bridge.changeCatControl("None@FF"); }, "1: 706\n4: \"None@FF\"\n"},
        {[&] { bridge.reinitialize_audio(); }, "1: 10085\n"},
    };
    for (const auto& [call, raw] : table) {
        call();
        // Every entry must leave one request behind, which is taken here before the next call is
        // made.
        const auto sent = wire::single_request();
        EXPECT_EQ(decode_raw(sent.payload), raw);
    }
}

TEST_F(ControlTest, NoneSerialDeviceSendsNothing) {
    // The exact name "None" stands for no device: the slot reports 0 as usual but sends no
    // message. A zero result therefore does not tell the caller that something went out.
    EXPECT_EQ(bridge.changeCatSerialDevice("None", 9600, 8, 0, 1, false), 0);
    EXPECT_TRUE(wire::requests().empty());
}

// Some slots inform both the link controller and the radio controller. The order is part of the
// contract here: the link controller's message goes first, then the radio's.
TEST_F(ControlTest, TwoMessageSlotsSendLinkControllerFirst) {
    bridge.setGlobalTxEnable(false);
    auto sent = wire::requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, 841);
    // False is the default, so switching transmission off is sent as the bare type in both
    // messages.
    EXPECT_EQ(sent[0].payload, of<lc>(LC_GLOBAL_TX_ENABLE).SerializeAsString());
    EXPECT_EQ(sent[1].type, 741);
    EXPECT_EQ(sent[1].payload, of<radio>(GLOBAL_TX_ENABLE).SerializeAsString());

    // Releasing sends true and acquiring sends false, with the same two types each time. Both
    // calls are made before the mailbox is read, which also shows that the pairs do not
    // interleave: 835, 754, then 835, 754.
    bridge.releaseAssets();
    bridge.acquireAssets();
    sent = wire::requests();
    std::vector<int> types;
    for (const auto& s : sent) types.push_back(s.type);
    EXPECT_EQ(types, (std::vector<int>{835, 754, 835, 754}));
    EXPECT_TRUE(sent[0].inner<lc>().value());
    EXPECT_TRUE(sent[1].inner<radio>().enable());
    EXPECT_FALSE(sent[2].inner<lc>().value());
    EXPECT_FALSE(sent[3].inner<radio>().enable());

    // Separate slots keep the order in which they were called, even though they address different
    // databases.
    bridge.getChannels();
    bridge.getNetworks();
    sent = wire::requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, 35);
    EXPECT_EQ(sent[1].type, 54);
}

TEST_F(ControlTest, DeviceListRequestsSayTheyWereCalled) {
    // Must exist before the slots run, because it collects the Qt log lines written from then on.
    // The expected texts contain the full function signature, so renaming a slot or changing its
    // return type alters them.
    qt_log qt;
    bridge.getPttDevices();
    bridge.getSerialDevices();
    EXPECT_TRUE(qt.contains("void backend_stub_qt::getPttDevices() : Called!"));
    EXPECT_TRUE(qt.contains("void backend_stub_qt::getSerialDevices() : Called!"));
}

TEST_F(ControlTest, SharesKeyAndUrlAreNeverEchoed) {
    qt_log qt;
    // Captures standard output and standard error beside the Qt log, so that all three ways a line
    // could be printed are covered.
    console c;
    bridge.set_shares_report_key("s3cret-key");
    bridge.set_shares_report_url("https://user:pw@example.invalid/");
    // The capture is collected before out() and err() are read. The key is then searched for in
    // all three places, and the login part of the URL on standard error.
    c.take();
    for (const auto& line : qt.all()) EXPECT_EQ(line.find("s3cret"), std::string::npos);
    EXPECT_EQ(c.out().find("s3cret"), std::string::npos);
    EXPECT_EQ(c.err().find("s3cret"), std::string::npos);
    EXPECT_EQ(c.err().find("pw@"), std::string::npos);
}

TEST(ControlClosedTest, EverySlotReturnsZeroAndSendsNothingWhileClosed) {
    // The mailboxes outlive a single test, so messages left by an earlier one are removed first;
    // otherwise the check for an empty mailbox could fail for no fault of this bridge.
    drain_link_mailboxes();
    recording_bridge bridge;
    // Built before the capture starts, so that only the calls themselves run under it.
    const auto rows = every_row();
    console c;
    for (const auto& r : rows) EXPECT_EQ(r.call(bridge), 0) << r.what;
    bridge.releaseAssets();
    c.take();
    EXPECT_TRUE(wire::requests().empty());
    std::size_t lines = 0;
    // Counts the notices by searching onward from the last hit. Stepping one character past it is
    // what ends the loop; without the step the same notice would be found forever.
    for (std::size_t at = 0; (at = c.out().find("not sending, disconnected", at)) != std::string::npos;
         ++at)
        ++lines;
    // One notice per refused message: each row accounts for one, and releaseAssets, which would
    // send two messages, for the extra two.
    EXPECT_EQ(lines, rows.size() + 2);
}

// ---- ALE-net CSV import ----

class CsvImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Replaces the file reader with one that records the path it was asked for and answers
        // from fixed data, so these tests see how the bridge turns text into a path without
        // touching a file.
        bridge.set_ale_net_csv_reader([this](const std::string& path, std::string& members,
                                             std::string& report) {
            paths.push_back(path);
            // Both paths fail with a fixed report and leave members untouched. A result of 0 means
            // success and -1 failure, which the bridge passes on as a flag in its signal.
            if (path.empty() || path == "/") {
                report = "failed to open / parse the file: no such file";
                return -1;
            }
            members = "A,B";
            report = "2 members";
            return 0;
        });
    }
    recording_bridge bridge;
    std::vector<std::string> paths;
};

TEST_F(CsvImportTest, FileUrlGivesTheAbsolutePathAndTheSignalBeforeReturning) {
    QTemporaryDir dir;
    // A space and a non-ASCII letter are the characters most easily damaged on the way from path
    // to URL and back. The reader must receive the UTF-8 bytes of the original name.
    const QString file = dir.filePath(QString::fromUtf8("net \xc3\xa9.csv"));
    QSignalSpy result(&bridge, &backend_stub_qt::loadAleNetCsvResult);
    bridge.loadAleNetCsv(QUrl::fromLocalFile(file).toString());
    // No event loop runs between the call and this check, so the count is 1 only if the signal was
    // emitted inside the call. Its arguments are the success flag, the members and the report.
    ASSERT_EQ(result.count(), 1);
    EXPECT_EQ(result.at(0).at(0).toBool(), true);
    EXPECT_EQ(result.at(0).at(1).toString(), "A,B");
    EXPECT_EQ(result.at(0).at(2).toString(), "2 members");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], file.toUtf8().toStdString());
    EXPECT_EQ(paths[0].front(), '/');
}

// Bad input is not dropped silently: the reader is still asked, and each of the three calls gives
// one failure signal with empty members and the reader's own report.
TEST_F(CsvImportTest, TextsThatAreNotFileUrlsNameNoFile) {
    QSignalSpy result(&bridge, &backend_stub_qt::loadAleNetCsvResult);
    bridge.loadAleNetCsv("abc");
    bridge.loadAleNetCsv("file:///");
    bridge.loadAleNetCsv("");
    ASSERT_EQ(result.count(), 3);
    for (const auto& args : result) {
        EXPECT_FALSE(args.at(0).toBool());
        EXPECT_EQ(args.at(1).toString(), "");
        EXPECT_EQ(args.at(2).toString(), "failed to open / parse the file: no such file");
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"", "/", ""}));
}

TEST(CsvImportRealReaderTest, TheRealReaderReadsAFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath("net.csv");
    {
        // The inner scope closes the stream, which writes the data to disk before the import opens
        // the file.
        std::ofstream out(file.toStdString());
        out << "Slot Number,Address\n1,ALPHA\n2,BRAVO\n";
    }
    // No reader is installed here, so the bridge uses its built-in one. It skips the heading line
    // and joins the address column in row order, giving "ALPHA,BRAVO"; the slot numbers do not
    // appear.
    recording_bridge bridge;
    QSignalSpy result(&bridge, &backend_stub_qt::loadAleNetCsvResult);
    bridge.loadAleNetCsv(QUrl::fromLocalFile(file).toString());
    ASSERT_EQ(result.count(), 1);
    EXPECT_TRUE(result.at(0).at(0).toBool()) << result.at(0).at(2).toString().toStdString();
    EXPECT_EQ(result.at(0).at(1).toString(), "ALPHA,BRAVO");

    bridge.loadAleNetCsv(QUrl::fromLocalFile(dir.filePath("missing.csv")).toString());
    // The spy keeps earlier signals, so the failure is the second entry. The wording of its report
    // is left open, as long as there is some text.
    ASSERT_EQ(result.count(), 2);
    EXPECT_FALSE(result.at(1).at(0).toBool());
    EXPECT_FALSE(result.at(1).at(2).toString().isEmpty());
}

}  // namespace
}  // namespace apptest

// ---- through the real engine host, station database and dispatcher ----

namespace apptest {
namespace {

// Runs the bridge against a started host instead of inspecting mailboxes. Answers arrive
// asynchronously as signals, which raised_ records and await() looks up by name.
class ControlWithHostTest : public hosttest::HostTest {
protected:
    void SetUp() override {
        hosttest::HostTest::SetUp();
        // Leftover messages are removed before the host starts, or it would act on requests from
        // an earlier test. The bridge connects last, when there is a host to answer it.
        drain_link_mailboxes();
        start();
        bridge.openCtrlConnection();
    }
    void TearDown() override {
        // The bridge disconnects while the host fixture is still up; the base class then takes
        // down its own part.
        bridge.closeCtrlConnection();
        hosttest::HostTest::TearDown();
    }
    // Waits (bounded) for the signal `name`; its arguments.
    QVariantList await(const std::string& name) {
        // Stays empty when the wait runs out. That failure is recorded under the signal's name,
        // and the test goes on with the empty list.
        QVariantList args;
        EXPECT_TRUE(eventually([&] {
            // Searches from the oldest record and returns the first match. A test that waits twice
            // for the same signal has to clear the record in between, or it would get the first
            // answer again.
            for (const auto& r : raised_.all())
                if (r.name == name) {
                    args = r.args;
                    return true;
                }
            return false;
        })) << name;
        return args;
    }
    recording_bridge bridge;
    // Declared after bridge because it is built from the bridge's address; it is also destroyed
    // first, while the bridge still exists.
    signal_log raised_{&bridge};
};

TEST_F(ControlWithHostTest, SettingsRoundTrip) {
    // Sets the value without a newSetting in this test, and the read below must still return it.
    bridge.modSetting("x", "1");
    bridge.getSetting("x");
    EXPECT_EQ(await("settingsDbGetSetting"), (QVariantList{"x", "1"}));
    // Forgets the first answer, since the next one arrives through the same signal.
    raised_.clear();
    bridge.getSetting("never-stored");
    // An unknown key is answered with an empty value through the ordinary signal, not through an
    // error.
    EXPECT_EQ(await("settingsDbGetSetting"), (QVariantList{"never-stored", ""}));
}

TEST_F(ControlWithHostTest, ChannelsRoundTripWithAQuoteAndRefuseNaN) {
    // The apostrophe would end a text literal in SQL if the name were pasted into a statement, so
    // this name has to come through storage and reading unchanged.
    bridge.newChannel("O'Brien", 7102500.0, "USB", true, true, true, true, false);
    EXPECT_TRUE(await("channelDbNewChannelOk").isEmpty());
    bridge.getChannels();
    const auto lists = await("channelDbGetChannels");
    // The signal delivers eight arguments, the first being the list of names. The size is asserted
    // because the next line indexes into it.
    ASSERT_EQ(lists.size(), 8);
    EXPECT_TRUE(lists[0].toList().contains("O'Brien"));
    // The bridge also keeps what it received: the label joins the name with the frequency in kHz,
    // so 7102500 Hz reads 7102.5.
    EXPECT_TRUE(bridge.palette_snapshot().channel_labels.contains("O'Brien, 7102.5 kHz"));

    // NaN passes through the bridge without complaint, and the refusal comes back from the other
    // side as an error signal.
    bridge.newChannel("bad", std::nan(""), "USB", true, true, true, true, false);
    EXPECT_EQ(await("channelDbError"), QVariantList{"New channel failed"});
}

TEST_F(ControlWithHostTest, RequestsTheHostDoesNotRouteAreReportedAsFailures) {
    // The slot itself does not reveal this failure; it becomes known when the host's answer
    // arrives. Each controller has its own error signal and text, so both a link controller
    // request and an audio request are tried.
    bridge.set_vox_preamble(100);
    EXPECT_EQ(await("LinkControllerCtrlError"), QVariantList{"Set command failed"});
    bridge.sink_tx_abort();
    EXPECT_EQ(await("sinkError"), QVariantList{"Sink abort failed"});
}

}  // namespace
}  // namespace apptest
