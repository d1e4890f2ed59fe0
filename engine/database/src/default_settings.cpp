/*
 * Supplies the text values that settings start out with and writes them into a database, first
 * moving values kept under retired names to the names now in use. One constant table of name and
 * text pairs feeds both uses: callers can view it as a span, or have its entries passed to
 * newSetting in table order. The renaming step works on the stored settings alone and decides by
 * which of the two names is present, so it has to run before the defaults fill in the new names.
 */
#include "database/default_settings.h"

#include "database/database.h"

#include <string>
#include <utility>

namespace {

// Values exactly as the readers expect them, letter case included.
constexpr default_setting defaults[] = {
    {"TuneToneAmplitude", "32"},
    {"myAddr", "3999"},
    {"myAddr6", "33999"},
    {"myCall", "NOCALL"},
    {"radioType", "None@FF"},
    {"pttMethod", "VOX"},
    {"pttSerialDevice", "None"},
    {"catSerialDevice", "None"},
    {"catSerialDeviceBaud", "19200"},
    {"catSerialDeviceBits", "8"},
    {"catSerialDeviceParity", "0"},
    {"catSerialDeviceStopBits", "1"},
    {"catSerialDeviceRtsCts", "1"},
    {"gpsDeviceEnable", "0"},
    {"gpsSerialDevice", "None"},
    {"gpsSerialDeviceBaud", "1200"},
    {"gpsSerialDeviceBits", "8"},
    {"gpsSerialDeviceParity", "0"},
    {"gpsSerialDeviceStopBits", "1"},
    {"gpsSerialDeviceRtsCts", "1"},
    {"radioAGC", "None"},
    {"audioInputDevice", "--"},
    {"audioOutputDevice", "--"},
    {"audioInputLevel", "25"},
    {"audioOutputLevel", "25"},
    {"operatorAudioInputDevice", "--"},
    {"operatorAudioOutputDevice", "--"},
    {"operatorAudioInputLevel", "25"},
    {"operatorAudioOutputLevel", "25"},
    {"cwWordsPerMinute", "20"},
    {"cwIdOnHangup", "1"},
    {"PreambleShort", "2"},
    {"LinkTimeout", "360"},
    {"CallTimeout", "360"},
    {"CallResponseTimeout", "7000"},
    {"CallAckTimeout", "5000"},
    {"ArqResponseTimeout", "2000"},
    {"TxTunePreamble", "0"},
    {"TxTuneGap", "0"},
    {"VoxPreamble", "0"},
    {"SilencePreamble", "0"},
    {"CallRetryCount", "2"},
    {"ArqRetryCount", "6"},
    {"reporting", "0"},
    {"gpsResponseEnabled", "0"},
    {"gpsAutomaticReports", "0"},
    {"UseHangupSound", "0"},
    {"HangupSoundLength", "0"},
    {"AleCallDetectThreshold", "30"},
    {"ScCallDetectThreshold", "50"},
    {"AleLqaExchange", "0"},
    {"LbtTimeout", "3"},
    {"EnableLbt", "1"},
    {"EnableAnycall", "0"},
    {"EnableAllcall", "1"},
    {"EnableSounding", "0"},
    {"LQADecay", "7"},
    {"LQAWindow", "2"},
    {"dataModeBehavior", "0"},
    {"pullRTSHigh", "0"},
    {"pullDTRHigh", "0"},
    {"CallListenTime", "0"},
    {"AutoScanTimeout", "0"},
    {"GpsLocationLat", "0.0"},
    {"GpsLocationLon", "0.0"},
    {"GridSquare", "--"},
    {"GpsStatus", "0"},
    {"sharesReportingKey", "NotSet"},
    {"sharesReportingUrl", "NotSet"},
    {"myHfLinkCall", "NOCALL"},
    {"hfLinkReportHost", "None"},
    {"hfSystemServers", ";"},
    {"hfSystemLogin", "halvorin:qorvinde"},
    {"hfSystemCaFile", ""},
    {"FilterShortAddrs", "0"},
    {"sortChansByNetwork", "0"},
    {"lastUserChannel", "--"},
    {"volume", "0.0"},
    {"fmSqlLevel", "-60"},
    {"txAtten", "0"},
    {"fmModIndex", "0.25"},
    {"agcBwFast", "0.1"},
    {"agcBwSlow", "0.001"},
    {"ms110aEnable", "1"},
    {"ms110aSpeedTx", "600L"},
    {"ms110aSpeedRx", "600L"},
    {"ms110aDataMode", "DATA_MODE_SYNC_LSB"},
    {"ms110aSymSyncBw", "0.00004"},
    {"ms110aEqBw", "0.99"},
    {"ms110aPllBw", "0.00006"},
    {"ms110aPllBwLow", "0.00006"},
    {"ms110aAgcBw", "0.0001"},
    {"ms110aAgcEnable", "0"},
    {"ms110aStandardEomEnable", "1"},
    {"ms110aZerosEomEnable", "1"},
    {"ms110aBerEomEnable", "1"},
    {"ms110aDcdLossEomVariance", "2.0"},
    {"ms110aAsciiGarbageEomEnable", "1"},
    {"modemServerMsDmtAdvertString", "ULM"},
    {"modemServerMsDmtAdvertDest", "255.255.255.255:5000"},
    {"selCallEnable", "0"},
    {"auxRxNetworkList", "NOT-SET"},
    {"auxRxChannelList", "NOT-SET"},
    {"positionReportInterval", "0"},
    {"positionReportDestAddr", "ALLCALL"},
    {"positionReportDestNetwork", "NOT-SET"},
    {"positionReportMinChange", "0"},
    {"positionReportUseGpr", "0"},
    {"nossModemServerAddress", "127.0.0.1"},
    {"nossModemServerPort", "63023"},
    {"modemDataServerProtocol", "MS-DMT"},
    {"modemDataServerMd", "0"},
    {"modemDataSerialEnable", "0"},
    {"modemDataSerialDevice", "None"},
    {"modemDataSerialDeviceBaud", "19200"},
    {"modemDataSerialDeviceBits", "8"},
    {"modemDataSerialDeviceParity", "0"},
    {"modemDataSerialDeviceStopBits", "1"},
    {"modemDataSerialDeviceRtsCts", "1"},
    {"tunerCtrlSerialEnable", "0"},
    {"tunerCtrlSerialDevice", "None"},
    {"tunerCtrlSerialDeviceBaud", "19200"},
    {"tunerCtrlSerialDeviceBits", "8"},
    {"tunerCtrlSerialDeviceParity", "0"},
    {"tunerCtrlSerialDeviceStopBits", "1"},
    {"tunerCtrlDtrDuration", "1000"},
    {"tunerCtrlDtrPolarity", "1"},
    {"tunerCtrlRtsDuration", "1000"},
    {"tunerCtrlRtsPolarity", "1"},
    {"tunerCtrlTuneCmd", "None"},
    {"tunerCtrlBypassCmd", "None"},
    {"antSwCtrlSerialEnable", "0"},
    {"antSwCtrlSerialDevice", "None"},
    {"antSwCtrlRtsPolarity", "1"},
    {"antSwCtrlSequencerDelay", "100"},
    {"enableDebug", "0"},
    {"enableExtraDebug", "0"},
};

}  // namespace

// The span views the constant table itself, which lives as long as the program, so callers may
// keep it and nothing is copied.
std::span<const default_setting> default_settings() { return defaults; }

void insert_default_settings(database& db) {
    // Has to come before the loop: once the defaults are stored, modemDataServerProtocol is
    // present as "MS-DMT", so the operator's older value would not be copied, yet its entry would
    // still be deleted.
    carry_over_renamed_settings(db);
    // No check is made here for a name that is already stored; each entry goes to newSetting
    // regardless.
    for (const auto& d : defaults) db.newSetting(d.name, d.value);
}

// For each pair there are three outcomes: without the old name nothing changes; with only the old
// name its value moves to the new one; with both, the new name keeps its value and the old entry
// is dropped. A repeated run finds no old name and does nothing.
void carry_over_renamed_settings(database& db) {
    // Older stores kept the data server's protocol under a name the modem
    // never read; the value the operator chose moves to the modem's name.
    static constexpr std::pair<const char*, const char*> renamed[] = {
        {"modemServerProtocol", "modemDataServerProtocol"},
    };
    // getSetting leaves the text alone for a name that is not stored.
    static const std::string absent(1, '\0');
    // Pairs are handled in table order, so a name renamed twice would need its earlier rename
    // listed first to arrive in one pass.
    for (const auto& [old_name, new_name] : renamed) {
        // Starting from a single NUL character instead of an empty text keeps a setting stored as
        // empty distinct from a missing one, so an empty value is carried over as well.
        std::string old_value = absent;
        db.getSetting(old_name, old_value);
        if (old_value == absent) continue;
        std::string new_value = absent;
        db.getSetting(new_name, new_value);
        // A value already under the new name wins: with "A" under the old name and "B" under the
        // new one, "B" stays and "A" goes with the old entry.
        if (new_value == absent) db.newSetting(new_name, old_value);
        // Runs whether or not the value was copied, and after the copy, so the value is written
        // under its new name before the old entry goes. A leftover old entry would be carried over
        // again if the new name were ever removed.
        db.deleteSetting(old_name);
    }
}
