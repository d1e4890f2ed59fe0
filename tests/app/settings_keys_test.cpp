// Every engine setting and every key of the window's configuration store
// is written by something: a settings page, the code-plug loader or the
// engine itself. A key nothing writes can never be changed from the program,
// so each such key is listed here with the reason it may stay so; a listed
// key that something writes after all must leave the list.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "database/default_settings.h"

namespace {

namespace fs = std::filesystem;

// The keys of the window's configuration store (main window and pages).
const char* const window_keys[] = {
    "backendCtlUrl", "backendEvtUrl", "backendMicPubUrl", "backendRemote", "emergencyAddr",
    "emergencyChainEnable", "SoundEffects", "operatorRig", "operatorPower", "operatorAntenna",
    "operatorGrid", "selectiveAlert", "msgAlert", "groupAlert", "qstAlert", "cqAlert", "emcommAlert",
    "messageHistory", "callHistoryCount", "logBufferLines", "AleSoundingDialog", "AutoAddContacts",
    "UIAudioOutputDevice", "UIAudioInputDevice", "UIAudioOutputLevel", "UIAudioEffectsLevel",
    "UIAudioInputLevel", "UIAudioMuteDisabled", "ChannelAudio", "UIAudioDV", "UIAudioDVCrypto",
    "waterfallColor", "waterfallAnnotate", "waterfallSensitivity", "cPanelHidden", "useDarkMode",
    "UILeftButtonBar", "enableVersionManager", "recentsViewLogMySoundings",
    "missedCallBeepDuration", "allcallLinkOption", "DisplayInboundCallView",
    "quickRadioChannelButton1Name", "quickRadioChannelButton2Name", "quickRadioChannelButton3Name",
    "quickRadioChannelButton4Name", "quickRadioChannelButton1Chan", "quickRadioChannelButton2Chan",
    "quickRadioChannelButton3Chan", "quickRadioChannelButton4Chan",
};

// Keys nothing writes, and why that is right for now.
const std::map<std::string, std::string> unwritten = {
    {"operatorAudioInputDevice", "the operator's audio devices are kept in the window's store (UIAudio*)"},
    {"operatorAudioOutputDevice", "the operator's audio devices are kept in the window's store (UIAudio*)"},
    {"operatorAudioInputLevel", "the operator's audio levels are kept in the window's store (UIAudio*)"},
    {"operatorAudioOutputLevel", "the operator's audio levels are kept in the window's store (UIAudio*)"},
    {"GpsStatus", "the fix status travels live to the link controller; the stored one is its start value"},
    {"hfSystemLogin", "the remote-site login is an installation secret that no page shows"},
    {"hfSystemCaFile", "an installation setting for TLS clients; no page edits it"},
    {"txAtten", "read by nothing"},
    {"fmSqlLevel", "the radio is sent squelch open or closed only; its FM level is set at the radio"},
    {"emergencyChainEnable", "this station relays no emergency calls; its page shows the switch as not used"},
    {"FilterShortAddrs", "read by nothing: each network's own flag is what the engine filters with"},
    {"fmModIndex", "read by nothing"},
    {"agcBwFast", "read by nothing"},
    {"agcBwSlow", "read by nothing"},
    {"ms110aSymSyncBw", "110A receiver tuning constant, not an operator's choice"},
    {"ms110aEqBw", "110A receiver tuning constant, not an operator's choice"},
    {"ms110aPllBw", "110A receiver tuning constant, not an operator's choice"},
    {"ms110aPllBwLow", "110A receiver tuning constant, not an operator's choice"},
    {"ms110aAgcBw", "110A receiver tuning constant, not an operator's choice"},
    {"auxRxNetworkList", "read by nothing"},
    {"auxRxChannelList", "read by nothing"},
    {"modemDataSerialEnable", "the data server's serial port is not offered by this build"},
    {"modemDataSerialDevice", "the data server's serial port is not offered by this build"},
    {"modemDataSerialDeviceBaud", "the data server's serial port is not offered by this build"},
    {"modemDataSerialDeviceBits", "the data server's serial port is not offered by this build"},
    {"modemDataSerialDeviceParity", "the data server's serial port is not offered by this build"},
    {"modemDataSerialDeviceStopBits", "the data server's serial port is not offered by this build"},
    {"modemDataSerialDeviceRtsCts", "the data server's serial port is not offered by this build"},
    {"operatorGrid", "written by no page and never read back; the grid is the engine's GridSquare"},
    {"selectiveAlert", "no page chooses this alert sound; read at start with its default"},
    {"msgAlert", "no page chooses this alert sound; read at start with its default"},
    {"groupAlert", "no page chooses this alert sound; read at start with its default"},
    {"qstAlert", "no page chooses this alert sound; read at start with its default"},
    {"cqAlert", "no page chooses this alert sound; read at start with its default"},
    {"AutoAddContacts", "no control offers it; read at start with its default"},
    {"UIAudioDV", "digital voice is not offered by this build"},
    {"UIAudioDVCrypto", "digital voice is not offered by this build"},
    {"enableVersionManager", "no control offers it; read at start with its default"},
    {"missedCallBeepDuration", "no control offers it; read at start with its default"},
    {"quickRadioChannelButton1Name", "written under a name built from the button number"},
    {"quickRadioChannelButton2Name", "written under a name built from the button number"},
    {"quickRadioChannelButton3Name", "written under a name built from the button number"},
    {"quickRadioChannelButton4Name", "written under a name built from the button number"},
    {"quickRadioChannelButton1Chan", "written under a name built from the button number"},
    {"quickRadioChannelButton2Chan", "written under a name built from the button number"},
    {"quickRadioChannelButton3Chan", "written under a name built from the button number"},
    {"quickRadioChannelButton4Chan", "written under a name built from the button number"},
};

// Joins the text of the regular files below `root` whose extension, dot included (".qml"), is in
// `extensions`. The order of the files is whatever the directory walk gives, so callers may only
// search the result and not rely on positions in it. A `root` that does not exist makes the
// iterator throw, which fails the test that called.
std::string read_tree(const fs::path& root, const std::set<std::string>& extensions) {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || !extensions.count(entry.path().extension().string())) continue;
        std::ifstream in(entry.path());
        // The string stream is made anew for each file on purpose: inserting an empty file's
        // buffer sets the stream's failbit, and a shared stream would then drop the text of the
        // files that follow.
        std::ostringstream text;
        text << in.rdbuf();
        all += text.str();
        // The newline keeps the last word of one file from running into the first word of the
        // next.
        all += '\n';
    }
    return all;
}

// Adds to `keys` each quoted word that follows a match of `writer`. `writer` is a piece of a
// regular expression, not literal text, and must hold no capturing group of its own, since group 1
// has to be the key; that is why the alternatives are written with (?:...). For example
// `modSetting\(\s*` applied to modSetting("myCall", call) adds myCall.
void collect(const std::string& text, const std::string& writer, std::set<std::string>& keys) {
    // Either kind of quote is taken, as QML and JavaScript use both. The closing quote must follow
    // the word directly, so a string holding a space or a dot gives no key, and a name joined from
    // several strings gives its first piece at most.
    const std::regex pattern(writer + "[\"'](\\w+)[\"']");
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        keys.insert((*it)[1]);
}

// The keys something writes: in the window, a store request (also one
// of a code plug's load plan, or the operator audio's device choice), a
// configuration-store write or a settings control bound to the key; in
// C++, a store request.
std::set<std::string> written_keys(const std::string& qml, const std::string& cpp) {
    // The search works on plain text and knows no syntax: a matching call inside a comment counts
    // as a writer too.
    std::set<std::string> keys;
    // The \b in front of `store` keeps words that merely end in it, such as restore(, from
    // matching. The pattern with `plan` skips the first argument to reach the key in the second.
    // The two patterns with `choice.output` belong together and read both branches of one
    // conditional: from [choice.output ? "A" : "B"] the first takes A, while the second steps over
    // A and takes B. The last one matches the end of an SQL statement and takes the first bound
    // value, which is the key.
    for (const char* writer : {"modSetting\\(\\s*", "configStore\\(\\s*",
                               "\\b(?:key|enableKey|deviceKey)\\s*:\\s*", "\\b(?:store|storeSetting)\\(\\s*",
                               "\\bstore\\(\\s*plan\\s*,\\s*",
                               "\\[\\s*choice\\.output\\s*\\?\\s*",
                               "\\[\\s*choice\\.output\\s*\\?\\s*\"\\w+\"\\s*:\\s*",
                               "REPLACE INTO SorvaneMessengerConfig VALUES\\(\\?, \\?\\)\",\\s*\\[\\s*"})
        collect(qml, writer, keys);
    // The C++ sources are searched for the store calls alone. QML forms such as key: "..." are not
    // looked for here, because in C++ they would not mean that something is written.
    collect(cpp, "\\b(?:modSetting|mod_setting|update_setting)\\(\\s*", keys);
    return keys;
}

// Gathers the engine's default settings and the window's keys, searches the sources for writers,
// and demands that each key is either written or listed, but not both. It then checks the list
// itself, so that it cannot outlive the keys it explains.
TEST(SettingsKeys, EveryKeyIsWrittenBySomethingOrListedWithAReason) {
    const fs::path source = ULMAR_SOURCE_DIR;
    const std::string qml = read_tree(source / "qml", {".qml", ".js"});
    std::string cpp;
    // Only the program's own directories are read. The tests are left out, so a setting stored by
    // nothing but a test does not pass for a written one.
    for (const char* dir : {"engine", "app", "ui"}) cpp += read_tree(source / dir, {".cpp", ".h"});
    // Without text to search, each key that is not listed would be reported as unwritten. Stopping
    // here reports the one real cause, source trees that are all but empty, in place of a long run
    // of misleading failures.
    ASSERT_GT(qml.size(), 10000u);
    ASSERT_GT(cpp.size(), 10000u);

    // Both sets of names go into one list, because one rule holds for both. A name found in both
    // sets would only be checked twice.
    std::vector<std::string> keys;
    for (const auto& setting : default_settings()) keys.emplace_back(setting.name);
    keys.insert(keys.end(), std::begin(window_keys), std::end(window_keys));

    const std::set<std::string> written = written_keys(qml, cpp);
    for (const std::string& key : keys) {
        // The two expectations below together mean that exactly one of `listed` and `writer`
        // holds. A key with neither needs a control or a reason; a key with both has gained a
        // writer, and its reason is out of date.
        const bool listed = unwritten.count(key) != 0;
        const bool writer = written.count(key) != 0;
        EXPECT_TRUE(writer || listed) << key << " is written by nothing and not listed";
        EXPECT_FALSE(writer && listed) << key << " is written now: take it off the list";
    }
    // This is the opposite direction: a listed name must still be a setting, so an entry has to go
    // when its setting is removed or renamed, and it must carry a reason.
    for (const auto& [key, reason] : unwritten) {
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key << " is no setting";
        EXPECT_FALSE(reason.empty());
    }
}

// The pages' settings keys are the ones the engine holds: a key a page
// asks for or stores that the engine has no default for is a typo.
TEST(SettingsKeys, PagesUseOnlyKeysTheEngineHolds) {
    // A page that is missing here does not throw: its stream reads as empty text, and the search
    // for the key list below then fails with the page's name.
    const fs::path pages = fs::path(ULMAR_SOURCE_DIR) / "qml" / "qml";
    std::set<std::string> engine_keys;
    for (const auto& setting : default_settings()) engine_keys.insert(setting.name);
    // Takes what stands between the brackets of the first `keys: [...]` in a page. The class [^\]]
    // matches line breaks as well, so a list spread over several lines is taken whole, up to the
    // first closing bracket.
    const std::regex engine_key_list("keys:\\s*\\[([^\\]]*)\\]");
    const std::regex name("\"(\\w+)\"");
    for (const char* page : {"CCIRSettingsPage.qml", "AleSettingsPage.qml", "Ms110SettingsPage.qml",
                             "OtherSettingsPage.qml", "OperatorSettingsPage.qml"}) {
        std::ifstream in(pages / page);
        std::ostringstream read;
        read << in.rdbuf();
        // The text needs a name of its own, because the match results hold iterators into it and
        // stay valid only as long as it lives.
        const std::string text = read.str();
        std::smatch list;
        ASSERT_TRUE(std::regex_search(text, list, engine_key_list)) << page;
        // The list is copied into a string for the same reason: the iterator below needs a begin
        // and an end from one string that outlives the loop.
        const std::string names = list[1];
        int count = 0;
        for (std::sregex_iterator it(names.begin(), names.end(), name), end; it != end; ++it, ++count)
            EXPECT_TRUE(engine_keys.count((*it)[1])) << page << ": " << (*it)[1];
        // A list in which no double-quoted name is found would run the loop zero times and pass
        // unchecked; the count turns that into a failure.
        EXPECT_GT(count, 0) << page;
    }
}

}  // namespace
