// Reading a code plug: the tree of an INI file, section by section, into
// the loader. A step that meets a value it cannot use, or an entry with too
// few fields or without its name, ends the load; what was read before
// stays, with its flags, and the page applies none of it. A missing section
// or key is reported and skipped.

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QStringView>
#include <QSet>
#include <QUrl>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <climits>
#include <cstdint>
#include <iostream>
#include <unordered_map>

#include "code_plug_controls.h"
#include "code_plug_escapes.h"
#include "ui/qd_code_plug_loader.h"

using boost::property_tree::ptree;

namespace {

// Fills the loader's settings and lists from a file: loadCodePlugFile() opens and parses it, and
// loadCodePlug() hands the tree to one reader per group of sections. The tuple readers split an
// entry at its separators first and decode the pieces with field() afterwards, so an escaped
// separator does not split a text. Whether field() decodes depends on `escapes_`, which comes from
// the General section, so that section is read first. Networks and ALE nets must be read before
// the sections named after them. A reader that returns false ends the load with -1, while
// reportMissing() leaves a message and lets it go on.
QString value_of(const ptree::value_type& entry) {
    return QString::fromStdString(entry.second.data());
}

// The text must be a number as a whole: "12" gives 12, while "12x" and "" return false. On failure
// `out` becomes 0, so a default stored there beforehand is lost.
bool decimal(const QString& text, int& out) {
    bool ok = false;
    out = text.toInt(&ok, 10);
    return ok;
}

// Optional blanks and sign, then at least one decimal digit; reading stops
// at the first other character. False when there is no digit or the number
// lies outside the int range.
bool leading_int(const std::string& text, int& out) {
    // `out` is written only on success, so a caller's member keeps its value when the text is no
    // number. "-12abc" gives -12.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so a long run of digits cannot overflow the 64 bits. The + 1
        // lets 2147483648 pass because "-2147483648" is a valid int; without a minus sign the
        // range check below rejects it.
        if (value > static_cast<std::int64_t>(INT_MAX) + 1) return false;
    }
    if (digits == 0) return false;
    value = negative ? -value : value;
    if (value > INT_MAX || value < INT_MIN) return false;
    out = static_cast<int>(value);
    return true;
}

// A flag field: set when its number is not 0. A field that is no number
// leaves the flag clear with a note.
bool flag(const QString& field, const char* note) {
    // Any number but 0 sets the flag, so "2" and "-1" do too.
    int v = 0;
    if (decimal(field, v)) return v != 0;
    std::cout << note << std::endl;
    return false;
}

}  // namespace

namespace {

// Hash for an unordered_map keyed by views. It hashes the characters, and views also compare by
// their characters, so a piece of the contact line finds an equal text stored elsewhere.
struct ViewHash {
    std::size_t operator()(QStringView v) const noexcept { return qHash(v); }
};

}  // namespace

// Returns false in every case, so a reader can end the load with `return fieldsMissing(...)`. A
// "Mode3" entry with one field gives "Modes: expected 2 fields, found 1 (Mode3)"; an empty key
// drops the bracket.
bool QdCodePlugLoader::fieldsMissing(const char* what, int expected, qsizetype found,
                                     const std::string& key) {
    fail(std::string(what) + ": expected " + std::to_string(expected) + " fields, found " +
         std::to_string(found) + (key.empty() ? "" : " (" + key + ")"));
    return false;
}

// Like fieldsMissing(), false in every case for the caller to pass on. The message reads
// "Channels: Channel4 has no name".
bool QdCodePlugLoader::nameMissing(const char* section, const std::string& key, const char* what) {
    fail(std::string(section) + ": " + key + " has no " + what);
    return false;
}

// Puts the value it is given into the message word for word, so it must not be used for an entry
// that holds a secret.
bool QdCodePlugLoader::unusable(const QString& value) {
    fail("failed to parse " + value.toStdString());
    return false;
}

// Does not stop anything by itself: the caller decides whether to go on. A later report replaces
// `error_string_`, so after a load that succeeds it may still hold the last thing that was
// missing.
void QdCodePlugLoader::reportMissing(const std::string& why) {
    error_string_ = why;
    std::cerr << "Codeplug loader: " << why << std::endl;
}

// By name, not as a dotted path: a network's name may hold a ".".
ptree* QdCodePlugLoader::sectionOf(ptree& pt, const std::string& name) {
    // find() gives an iterator of the by-key index, which to_iterator() turns into one of the
    // child list. The pointer returned leads into `pt` and is good only while that tree lives.
    const auto found = pt.find(name);
    if (found != pt.not_found()) return &pt.to_iterator(found)->second;
    reportMissing("No such node (" + name + ")");
    return nullptr;
}

// Meant for a piece that is already split off. Decoding a whole tuple first would turn escaped
// separators back into real ones and shift the fields after them.
QString QdCodePlugLoader::field(const QString& raw) const {
    return escapes_ ? code_plug_escapes::unescape(raw) : raw;
}

// Must build the name just as the writer's section_of() does, with the suffix joined on before the
// escape. For a network " Net" with a leading blank that is "%20Net Channels". The tree holds
// section names in their escaped form, so the lookup needs the escaped name as well.
std::string QdCodePlugLoader::sectionName(const QString& name, const char* suffix) const {
    bool escaped = false;
    return escapes_ ? code_plug_escapes::field(name + QLatin1String(suffix), escaped)
                    : (name + QLatin1String(suffix)).toStdString();
}

// The || chain stops at the first reader that returns false, and the order matters:
// readNetworkChannels() walks the networks that readNetworks() found, and readAleNetMembers() the
// nets from readAleNets(). The void readers in between cannot end the load. checkWhole() comes
// last, when all sections are in.
int QdCodePlugLoader::loadCodePlug(boost::property_tree::ptree& pt) {
    clearLists();
    escapes_ = false;
    if (!readGeneral(pt)) return -1;
    // Must stand between readGeneral(), which supplies the version, and the first reader that
    // calls field(). The reset above keeps the setting of an earlier load from reaching this one.
    escapes_ = code_plug_escapes::format_escapes(format_version_);
    readRadio(pt);
    readAudio(pt);
    if (!readControls(pt) || !readModes(pt) || !readChannels(pt) || !readBands(pt) ||
        !readNetworks(pt) || !readNetworkChannels(pt) || !readAleNets(pt))
        return -1;
    readAleNetMembers(pt);
    if (!readSelfAddresses(pt) || !readKeys(pt) || !readUrls(pt) || !readContacts(pt) ||
        !readLocation(pt) || !checkWhole(pt))
        return -1;
    return 0;
}

bool QdCodePlugLoader::readGeneral(ptree& pt) {
    // `values` and `keys` run in parallel: keys[i] fills the member in values[i]. A new key needs
    // a row in both and a higher loop bound.
    const std::pair<const char*, std::string*> values[] = {
        {"version", &version_},   {"date", &date_},       {"format_version", &format_version_},
        {"created", &created_},   {"comment", &comment_}};
    const char* const keys[] = {"General.Version", "General.Date", "General.FormatVersion",
                                "General.Created", "General.Comment"};
    // Stricter than for the later sections: one value that loadValue() refuses ends the whole
    // load, before any other section is read.
    for (int i = 0; i < 5; ++i) {
        if (loadValue(pt, keys[i], *values[i].second) != 0) return false;
        std::cout << values[i].first << ": " << *values[i].second << std::endl;
    }
    return true;
}

// get() throws at the first missing key. Members filled before it keep their new values, but
// `loaded_radio_` is set only after all keys of the table were found. As the function returns
// nothing, an incomplete Radio section does not end the load.
void QdCodePlugLoader::readRadio(ptree& pt) {
    const std::pair<const char*, QString QdCodePlugLoader::*> keys[] = {
        {"Radio.RadioType", &QdCodePlugLoader::radio_type_},
        {"Radio.AlePttMethod", &QdCodePlugLoader::ale_ptt_method_},
        {"Radio.PttSerialDevice", &QdCodePlugLoader::ptt_serial_device_},
        {"Radio.CatSerialDeviceBaud", &QdCodePlugLoader::cat_serial_device_baud_},
        {"Radio.CatSerialDeviceBits", &QdCodePlugLoader::cat_serial_device_bits_},
        {"Radio.CatSerialDeviceParity", &QdCodePlugLoader::cat_serial_device_parity_},
        {"Radio.CatSerialDeviceStopbits", &QdCodePlugLoader::cat_serial_device_stopbits_},
        {"Radio.CatSerialDeviceRtscts", &QdCodePlugLoader::cat_serial_device_rtscts_},
        {"Radio.CatSerialDevice", &QdCodePlugLoader::cat_serial_device_},
    };
    try {
        for (const auto& [key, member] : keys) {
            this->*member = field(QString::fromStdString(pt.get<std::string>(key)));
            std::cout << key << ": " << (this->*member).toStdString() << std::endl;
        }
        loaded_radio_ = true;
    } catch (const boost::property_tree::ptree_error& e) {
        reportMissing(e.what());
    }
}

// Sound card and operator audio are read in separate try blocks, so a file that lacks the operator
// keys still delivers the sound card. Each group that is read completely adds its bit to
// `audio_groups_`, and either one is enough for `loaded_audio_`.
void QdCodePlugLoader::readAudio(ptree& pt) {
    const std::pair<const char*, QString QdCodePlugLoader::*> devices[] = {
        {"Audio.AudioInputDevice", &QdCodePlugLoader::audio_input_device_},
        {"Audio.AudioOutputDevice", &QdCodePlugLoader::audio_output_device_},
        {"Audio.AudioInputLevel", &QdCodePlugLoader::audio_input_level_},
        {"Audio.AudioOutputLevel", &QdCodePlugLoader::audio_output_level_},
    };
    const std::pair<const char*, QString QdCodePlugLoader::*> operator_texts[] = {
        {"Audio.OperatorAudioInputDevice", &QdCodePlugLoader::operator_audio_input_device_},
        {"Audio.OperatorAudioOutputDevice", &QdCodePlugLoader::operator_audio_output_device_},
        {"Audio.OperatorAudioInputLevel", &QdCodePlugLoader::operator_audio_input_level_},
        {"Audio.OperatorAudioOutputLevel", &QdCodePlugLoader::operator_audio_output_level_},
    };
    const auto read_text = [&](const char* key, QString QdCodePlugLoader::*member) {
        this->*member = field(QString::fromStdString(pt.get<std::string>(key)));
        std::cout << key << ": " << (this->*member).toStdString() << std::endl;
    };
    // Two ways to fail: a missing key throws to the catch of the group, and a text without a
    // leading number is reported here and returns false. In the second case the member keeps its
    // value.
    const auto read_flag = [&](const char* key, int& member) {
        const std::string value = pt.get<std::string>(key);
        if (!leading_int(value, member)) {
            reportMissing(std::string(key) + ": not a number (" + value + ")");
            return false;
        }
        std::cout << key << ": " << member << std::endl;
        return true;
    };
    try {
        for (const auto& [key, member] : devices) read_text(key, member);
        loaded_audio_ = true;
        audio_groups_ |= sound_card_audio;
    } catch (const boost::property_tree::ptree_error& e) {
        reportMissing(e.what());
    }
    try {
        // Leaving early skips the group's bit, so operator texts that were already read are not
        // marked as loaded. The sound card group above is not affected.
        if (!read_flag("Audio.OperatorAudioEnable", operator_audio_enable_)) return;
        for (const auto& [key, member] : operator_texts) read_text(key, member);
        if (!read_flag("Audio.OperatorChannelAudio", operator_channel_audio_)) return;
        loaded_audio_ = true;
        audio_groups_ |= operator_audio;
    } catch (const boost::property_tree::ptree_error& e) {
        reportMissing(e.what());
    }
}

// Goes by the value and not by the key: an entry is matched to the control whose name its value
// begins with, and "Control1" or any other key makes no difference. A value that matches no
// control is passed over.
bool QdCodePlugLoader::readControls(ptree& pt) {
    ptree* section = sectionOf(pt, "Controls");
    if (!section) return true;
    const auto controls = Control::table();
    for (const ptree::value_type& entry : *section) {
        const QString value = value_of(entry);
        for (const Control& c : controls) {
            // The first match in table order wins because of the break below. If one control's
            // name begins another's, the longer one has to stand earlier in the table, or its
            // entries go to the shorter.
            if (!value.startsWith(QLatin1String(c.name))) continue;
            if (c.text) {
                // Text controls are forgiving: an entry without a "," leaves the member as it is.
                // A number that getIntValue1() refuses ends the load instead.
                const QStringList fields = value.split(QLatin1Char(','));
                if (fields.size() >= 2) this->*c.text = field(fields.at(1));
            } else if (getIntValue1(value, this->*c.value) != 0) {
                return false;
            }
            break;
        }
    }
    // Set whenever the section exists, even if it is empty or no entry matched.
    loaded_controls_ = true;
    for (const Control& c : controls) {
        std::cout << c.name << ": ";
        if (c.text)
            std::cout << (this->*c.text).toStdString() << std::endl;
        else
            std::cout << this->*c.value << std::endl;
    }
    std::cout << "DONE WITH BASIC PARAMETERS..." << std::endl;
    return true;
}

bool QdCodePlugLoader::readModes(ptree& pt) {
    if (ptree* section = sectionOf(pt, "Modes")) {
        for (const ptree::value_type& entry : *section) {
            const QString value = value_of(entry);
            const QStringList fields = value.split(QLatin1Char(','));
            if (fields.size() < 2) return fieldsMissing("Modes", 2, fields.size(), entry.first);
            CodePlugMode mode{field(fields.at(0)), 0};
            // The value is reported whole, not only the field that failed.
            if (!decimal(fields.at(1), mode.bandwidth)) return unusable(value);
            std::cout << "new mode: " << mode.name.toStdString() << std::endl;
            modes_ << mode;
        }
        // Set after the loop, so an empty section counts as loaded too. For channels, bands and
        // networks the flag is set per entry, and an empty section leaves it clear.
        loaded_modes_ = true;
    }
    std::cout << "DONE WITH MODES..." << std::endl;
    return true;
}

// An entry is name, frequency, a third field that is not looked at, scan, tx and an optional
// traffic flag. "CH1,7102000,7102000,1,0" gives a channel that scans, does not transmit and
// carries no traffic.
bool QdCodePlugLoader::readChannels(ptree& pt) {
    if (ptree* section = sectionOf(pt, "Channels")) {
        for (const ptree::value_type& entry : *section) {
            // The mark contains a comma, so it has to go before the split: "CH\x2F,A,7102000"
            // becomes "CHA,7102000". Left in, it would cut the name in two and move the frequency
            // one field on.
            QString value = value_of(entry);
            // An older writer's mark that files with escapes never hold.
            if (!escapes_) value.remove(QStringLiteral("\\x2F,"));
            const QStringList fields = value.split(QLatin1Char(','));
            if (fields.size() < 5) return fieldsMissing("Channels", 5, fields.size(), entry.first);
            CodePlugChannel c;
            c.name = field(fields.at(0));
            if (c.name.isEmpty()) return nameMissing("Channels", entry.first, "name");
            if (!decimal(fields.at(1), c.frequency)) return unusable(value);
            c.scan = flag(fields.at(3), "scan disabled");
            c.tx = flag(fields.at(4), "not tx");
            // The size test comes first, since at(5) must not be called on an entry of five
            // fields.
            c.traffic = fields.size() > 5 && flag(fields.at(5), "not traffic");
            std::cout << "new channel: " << c.name.toStdString() << std::endl;
            channels_ << c;
            loaded_channels_ = true;
        }
    }
    std::cout << "DONE WITH CHANNELS..." << std::endl;
    return true;
}

// Unlike the flags of channels and networks, rx and tx must be numbers here: anything else ends
// the load instead of leaving the flag clear.
bool QdCodePlugLoader::readBands(ptree& pt) {
    ptree* section = sectionOf(pt, "Bands");
    if (!section) return true;
    for (const ptree::value_type& entry : *section) {
        const QString value = value_of(entry);
        const QStringList fields = value.split(QLatin1Char(','));
        if (fields.size() < 5) return fieldsMissing("Bands", 5, fields.size(), entry.first);
        CodePlugBand b;
        b.name = field(fields.at(0));
        if (b.name.isEmpty()) return nameMissing("Bands", entry.first, "name");
        int rx = 0, tx = 0;
        if (!decimal(fields.at(1), b.start_frequency) || !decimal(fields.at(2), b.stop_frequency) ||
            !decimal(fields.at(3), rx) || !decimal(fields.at(4), tx))
            return unusable(value);
        b.rx_enable = rx != 0;
        b.tx_enable = tx != 0;
        std::cout << "new band: " << b.name.toStdString() << std::endl;
        bands_ << b;
        loaded_bands_ = true;
    }
    return true;
}

bool QdCodePlugLoader::readNetworks(ptree& pt) {
    if (ptree* section = sectionOf(pt, "Networks")) {
        for (const ptree::value_type& entry : *section) {
            const QString value = value_of(entry);
            const QStringList fields = value.split(QLatin1Char(','));
            if (fields.size() < 10)
                return fieldsMissing("Networks", 10, fields.size(), entry.first);
            CodePlugNetwork n;
            n.name = field(fields.at(0));
            if (n.name.isEmpty()) return nameMissing("Networks", entry.first, "name");
            int scan = 0;
            // The type is limited to 0 to 7 in the same test as the number check, so a type of 8
            // ends the load just as a text would. The range test is reached only after decimal()
            // has filled `n.type`.
            if (!decimal(fields.at(1), scan) || !decimal(fields.at(2), n.type) || n.type < 0 ||
                n.type > 7 || !decimal(fields.at(3), n.dwell_time) ||
                !decimal(fields.at(4), n.sound_interval))
                return unusable(value);
            n.scan_enable = scan != 0;
            // The one number of a network that may be unreadable, for example empty: it counts as
            // 0 and the entry is kept.
            if (!decimal(fields.at(5), n.preamble)) {
                n.preamble = 0;
                std::cout << "preamble set to zero" << std::endl;
            }
            n.report_system = field(fields.at(6));
            n.voice = flag(fields.at(7), "not voice");
            n.tx = flag(fields.at(8), "not tx");
            n.filter_short_addresses = flag(fields.at(9), "not filter");
            std::cout << "new network name: " << n.name.toStdString() << std::endl;
            networks_ << n;
            loaded_networks_ = true;
        }
    }
    std::cout << "DONE WITH NETWORKS..." << std::endl;
    return true;
}

// Looks up one section per network, such as "Net1 Channels". A network without one is reported and
// keeps an empty list.
bool QdCodePlugLoader::readNetworkChannels(ptree& pt) {
    for (CodePlugNetwork& n : networks_) {
        const std::string name = sectionName(n.name, " Channels");
        ptree* section = sectionOf(pt, name);
        if (!section) continue;
        for (const ptree::value_type& entry : *section) {
            QString value = value_of(entry);
            // Here the mark is cut without a comma, unlike in readChannels(), so the comma after
            // it still ends the channel name.
            if (!escapes_) value.remove(QStringLiteral("\\x2F"));
            const QStringList fields = value.split(QLatin1Char(','));
            if (fields.size() < 2)
                return fieldsMissing(name.c_str(), 2, fields.size(), entry.first);
            // Only the first field is kept, though two are required: "CH1,USB" adds "CH1". The
            // name is not checked against the channels read before.
            n.channel_names << field(fields.at(0));
            if (n.channel_names.last().isEmpty())
                return nameMissing(name.c_str(), entry.first, "channel name");
        }
    }
    std::cout << "DONE WITH CHAN/NETWORK mappings..." << std::endl;
    return true;
}

// Keeps the first net of each name, so the names in `ale_nets_` are unique after a load.
// putSections() relies on that and refuses to save two nets of one name.
bool QdCodePlugLoader::readAleNets(ptree& pt) {
    if (ptree* section = sectionOf(pt, "ALE Nets")) {
        QSet<QString> names;
        for (const ptree::value_type& entry : *section) {
            const QString value = value_of(entry);
            const QStringList fields = value.split(QLatin1Char(','));
            // Only six fields are used. The seventh is the empty one behind the trailing comma
            // that the writer puts: "N1,ADR,NET,5,1,10," splits into seven.
            if (fields.size() < 7) return fieldsMissing("ALE Nets", 7, fields.size(), entry.first);
            CodePlugAleNet n;
            n.name = field(fields.at(0));
            n.address = field(fields.at(1));
            n.network = field(fields.at(2));
            if (n.name.isEmpty()) return nameMissing("ALE Nets", entry.first, "name");
            if (n.network.isEmpty()) return nameMissing("ALE Nets", entry.first, "network");
            int response = 0;
            if (!decimal(fields.at(3), n.link) || !decimal(fields.at(4), response) ||
                !decimal(fields.at(5), n.tune_time))
                return unusable(value);
            n.response = response != 0;
            // Its members are found by its name, so a second net of that name
            // cannot have its own.
            if (names.contains(n.name)) {
                // Reported, but not a failure: the load goes on with the next entry. The entry had
                // to pass the checks above first, so a malformed duplicate still ends the load.
                error_string_ = "ALE Nets: a second net named " + n.name.toStdString() +
                                " is ignored";
                std::cerr << error_string_ << std::endl;
                continue;
            }
            names.insert(n.name);
            std::cout << "new ALE net: " << n.name.toStdString() << std::endl;
            ale_nets_ << n;
            loaded_ale_nets_ = true;
        }
    }
    std::cout << "DONE WITH ALENETS..." << std::endl;
    return true;
}

// Must run after readAleNets(), whose list it walks. A net without a member section is reported
// and stays without members; nothing here ends the load.
void QdCodePlugLoader::readAleNetMembers(ptree& pt) {
    for (CodePlugAleNet& n : ale_nets_) {
        ptree* section = sectionOf(pt, sectionName(n.name, " Members"));
        if (!section) continue;
        for (const ptree::value_type& entry : *section) {
            // split() returns at least one piece even for an empty value, so at(0) exists. An
            // empty value therefore adds an empty member.
            n.members << field(value_of(entry).split(QLatin1Char(',')).at(0));
            loaded_ale_net_members_ = true;
        }
    }
}

// Address, network and a primary flag, which must be a number. Both texts must be non-empty after
// decoding, or the load ends.
bool QdCodePlugLoader::readSelfAddresses(ptree& pt) {
    if (ptree* section = sectionOf(pt, "ALE Self Addresses")) {
        for (const ptree::value_type& entry : *section) {
            const QString value = value_of(entry);
            const QStringList fields = value.split(QLatin1Char(','));
            if (fields.size() < 3)
                return fieldsMissing("Self Addresses", 3, fields.size());
            int primary = 0;
            if (!decimal(fields.at(2), primary)) return unusable(value);
            const CodePlugSelfAddress a{field(fields.at(0)), field(fields.at(1)), primary != 0};
            if (a.address.isEmpty()) return nameMissing("ALE Self Addresses", entry.first, "address");
            if (a.network.isEmpty()) return nameMissing("ALE Self Addresses", entry.first, "network");
            std::cout << "new self address: " << a.address.toStdString() << std::endl;
            self_addresses_ << a;
            loaded_ale_self_addrs_ = true;
        }
    }
    std::cout << "DONE WITH ADDRESSES..." << std::endl;
    return true;
}

bool QdCodePlugLoader::readKeys(ptree& pt) {
    if (ptree* section = sectionOf(pt, "Keys")) {
        for (const ptree::value_type& entry : *section) {
            // The split pieces stay in this function: the only failure below reports a count of
            // fields and no text. Calling unusable() here would put the key into the error message
            // and the log.
            const QStringList fields = value_of(entry).split(QLatin1Char(','));
            if (fields.size() < 2)
                return fieldsMissing("Keys", 2, fields.size());
            // The value is a reporting service's key: never echoed.
            const CodePlugKey k{field(fields.at(0)), field(fields.at(1))};
            std::cout << "new key: " << k.name.toStdString() << ", ****" << std::endl;
            keys_ << k;
            loaded_keys_ = true;
        }
    }
    std::cout << "DONE WITH KEYS..." << std::endl;
    return true;
}

// The address is the second field alone, so a comma inside it has to be escaped in the file, or
// the rest is cut off. The writer's trailing comma only adds an empty third field.
bool QdCodePlugLoader::readUrls(ptree& pt) {
    if (ptree* section = sectionOf(pt, "Reporting URLs")) {
        for (const ptree::value_type& entry : *section) {
            const QStringList fields = value_of(entry).split(QLatin1Char(','));
            if (fields.size() < 2)
                return fieldsMissing("Reporting URLs", 2, fields.size());
            const CodePlugUrl u{field(fields.at(0)), field(fields.at(1))};
            std::cout << "new reporting URL: " << u.name.toStdString() << std::endl;
            urls_ << u;
            loaded_urls_ = true;
        }
    }
    std::cout << "DONE WITH URLS..." << std::endl;
    return true;
}

// A contact is name, title, an optional aqc flag, then network and address in turn.
// "A1;Club;0;NET1;AAA;NET1;BBB;NET2;CCC" has nine pieces, an odd count, so the flag is there and
// three pairs follow. They fold to networks "NET1,NET2" and addresses "AAA;BBB,CCC": groups are
// split by "," and the addresses within one by ";".
bool QdCodePlugLoader::readContacts(ptree& pt) {
    if (ptree* section = sectionOf(pt, "Contacts")) {
        for (const ptree::value_type& entry : *section) {
            // A contact may hold tens of thousands of pairs: the value is read
            // piece by piece, and texts are made only for what is kept.
            const QString value = value_of(entry);
            // Counted on the raw value, so an escaped ";" inside a text does not upset the odd or
            // even test below.
            const qsizetype count = value.count(QLatin1Char(';')) + 1;
            QStringView rest(value);
            // Hands out the piece up to the next ";" and moves `rest` behind it. Each call
            // consumes one piece, so name, title, flag and pairs must be asked for in file order.
            // The pieces are views into `value`, which has to stay unchanged meanwhile.
            const auto next = [&rest] {
                const qsizetype at = rest.indexOf(QLatin1Char(';'));
                const QStringView piece = at < 0 ? rest : rest.left(at);
                rest = at < 0 ? QStringView() : rest.mid(at + 1);
                return piece;
            };
            // Taken before the count is checked, so that the message about cut-off pairs can say
            // which contact it is.
            const QString name = field(next().toString());
            if (count < 3) return fieldsMissing("Addresses", 3, count);
            // A flag without a pair: the pairs were cut off.
            if (count == 3) {
                std::cerr << "ERROR: malformed list of network,address pairs (" << name.toStdString()
                          << ")" << std::endl;
                return fieldsMissing("Contacts", 4, count, entry.first);
            }
            if (name.isEmpty()) return nameMissing("Contacts", entry.first, "name");
            const QString title = field(next().toString());
            // An odd count holds the aqc flag before the pairs.
            const bool has_flag = count % 2 == 1;
            int aqc = 0;
            // A flag that is no number counts as 0 and does not end the load, but its piece is
            // still consumed, which keeps the pairs in step.
            if (has_flag && !decimal(field(next().toString()), aqc)) aqc = 0;
            // Pairs of one network fold into its first. The index's keys
            // view the texts in `networks`, whose characters stay in place.
            const qsizetype pairs = (count - (has_flag ? 3 : 2)) / 2;
            QStringList networks, addresses;
            std::unordered_map<QStringView, int, ViewHash> index_of;
            index_of.reserve(static_cast<std::size_t>(pairs));
            for (qsizetype left = pairs; left > 0; --left) {
                // Two statements on purpose: the network must be taken before the address, and
                // arguments of a single call would have no fixed order.
                QStringView network = next();
                const QStringView address = next();
                // Declared outside the `if` because `network` becomes a view of it and is used
                // until the end of this pass. Names are decoded before the lookup, so an escaped
                // and a plain spelling of one network fall together.
                QString decoded;
                if (escapes_) network = decoded = field(network.toString());
                const auto known = index_of.find(network);
                if (known != index_of.end()) {
                    QString& group = addresses[known->second];
                    group += QLatin1Char(';');
                    if (escapes_)
                        group += field(address.toString());
                    else
                        group.append(address.data(), static_cast<int>(address.size()));
                } else {
                    networks << network.toString();
                    // The key views the copy in the list and not `network`, which may point into
                    // `decoded` and would dangle after this pass. The index stored is the position
                    // in both lists, so each new network must add exactly one entry to `networks`
                    // and one to `addresses`.
                    index_of.emplace(QStringView(networks.last()),
                                     static_cast<int>(networks.size() - 1));
                    addresses << field(address.toString());
                }
            }
            std::cout << "new contact: " << name.toStdString() << std::endl;
            contacts_ << CodePlugContact{name, title, addresses.join(QLatin1Char(',')),
                                         networks.join(QLatin1Char(',')), aqc != 0};
            loaded_directory_ = true;
        }
    }
    std::cout << "DONE WITH CONTACTS..." << std::endl;
    return true;
}

// Keys are matched by their beginning, and others are passed over. Coordinates that
// getFloatValue2() refuses end the load; a grid square is taken as it is.
bool QdCodePlugLoader::readLocation(ptree& pt) {
    if (ptree* section = sectionOf(pt, "Location")) {
        for (const ptree::value_type& entry : *section) {
            const QString key = QString::fromStdString(entry.first);
            if (key.startsWith(QLatin1String("Coordinates"))) {
                if (getFloatValue2(value_of(entry), location_lat_, location_lon_) != 0) return false;
                loaded_location_ = true;
            } else if (key.startsWith(QLatin1String("Gridsquare"))) {
                operator_grid_ = field(value_of(entry)).toStdString();
                loaded_location_ = true;
            }
        }
    }
    std::cout << "DONE WITH LOCATION..." << std::endl;
    return true;
}

int QdCodePlugLoader::loadCodePlugFile(QString path) {
    qDebug().noquote() << QStringLiteral("Loading codeplug file ") + path;
    const QString local = QUrl(path).toLocalFile();
    qDebug().noquote() << QStringLiteral("File to load is: ") + local;
    const std::string name = QFile::encodeName(local).toStdString();
    QFile file(local);
    if (local.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        error_string_ = boost::property_tree::ini_parser_error("cannot open file", name, 0).what();
        std::cerr << ": parsing failed: " << error_string_ << std::endl;
        return -1;
    }
    const QByteArray bytes = file.readAll();
    ptree tree;
    if (readText(bytes.toStdString(), name, tree) != 0) return -1;
    return loadCodePlug(tree);
}

