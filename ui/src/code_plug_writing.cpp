// Writing code plugs: the loader's state as an INI file of the sections a
// saver owns. The file is written through QSaveFile, so a save that fails
// leaves the previous file as it was; code plugs hold the reporting key and
// are created readable by their owner only.

#include <QDateTime>
#include <QDebug>
#include <QLocale>
#include <QSaveFile>
#include <QSet>
#include <QUrl>
#include <cmath>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <iostream>
#include <sstream>

#include "bus/clock.h"
#include "code_plug_controls.h"
#include "code_plug_escapes.h"
#include "ui/qd_code_plug_loader.h"

using boost::property_tree::ptree;

namespace {

// Turns the loader's state into an INI file. The public savers differ only in the mask of sections
// they pass to save(), which stamps the General section, lets putSections() fill a tree, renders
// that tree to memory and only then opens the file. `Sections` does the escaping and remembers
// whether any text needed it, which decides the format version at the very end. A failure at any
// step leaves its cause in `why`, and each later step runs only while `why` is empty. Field
// counts, trailing commas and section names must stay in step with what the readers expect.
std::string utf8(const QString& s) { return s.toStdString(); }
std::string flag(bool b) { return b ? "1" : "0"; }

// The tree being filled. Sections and keys are put by name, not by a
// dotted path, so a network or net whose name holds a "." keeps its
// section; texts go in through the escapes, which say whether one was
// needed.
class Sections {
public:
    // Keeps a reference, so the tree must outlive this object.
    explicit Sections(ptree& pt) : pt_(pt) {}

    // The first put to a section creates it at the end; a put to a key that
    // exists replaces its value in place.
    void put(const std::string& section, const std::string& key, const std::string& value) {
        auto found = pt_.find(section);
        ptree& s = found == pt_.not_found() ? pt_.push_back({section, ptree()})->second
                                            : pt_.to_iterator(found)->second;
        auto k = s.find(key);
        if (k == s.not_found())
            s.push_back({key, ptree(value)});
        else
            s.to_iterator(k)->second.data() = value;
    }

    // "Key1", "Key2" ... in list order.
    template <typename List, typename Value>
    void put_list(const std::string& section, const std::string& prefix, const List& list,
                  Value value) {
        // Numbers start at 1 and differ for each item. That matters because put() replaces the
        // value of a key it already knows, so a repeated number would lose an entry.
        int n = 0;
        for (const auto& item : list) put(section, prefix + std::to_string(++n), value(item));
    }

    // For one piece of a tuple, where separators must be escaped as well; whole() is for a value
    // that is never split. Both record a change in the same `escaped_`.
    std::string field(const QString& text) { return code_plug_escapes::field(text, escaped_); }
    std::string whole(const QString& text) { return code_plug_escapes::whole(text, escaped_); }
    // The section of a network's channels or a net's members.
    std::string section_of(const QString& name, const char* suffix) {
        // The suffix is joined on before the escape, as in the loader's sectionName(). If the two
        // differed, the loader would not find the section of a name that needs escapes.
        return field(name + QLatin1String(suffix));
    }

    // Final only after the last text has gone through field() or whole().
    bool escaped() const { return escaped_; }

private:
    ptree& pt_;
    bool escaped_ = false;
};

}  // namespace

// The system, directory and station savers divide these sections among themselves without overlap.
// A new section belongs in this mask and in one of theirs.
int QdCodePlugLoader::saveCodePlug(QString path) {
    return save(path, controls | radio | audio | channels | bands | networks | self_addresses |
                          ale_nets | contacts | keys | urls | location);
}

int QdCodePlugLoader::saveCodePlugSystem(QString path) {
    // Holds the reporting URLs but not the keys, which go with the station.
    return save(path, controls | channels | bands | networks | ale_nets | urls);
}

int QdCodePlugLoader::saveCodePlugDirectory(QString path) { return save(path, contacts); }

int QdCodePlugLoader::saveCodePlugStation(QString path) {
    return save(path, radio | audio | self_addresses | keys | location);
}

int QdCodePlugLoader::save(const QString& url, unsigned sections) {
    const QString path = QUrl(url).toLocalFile();
    qDebug().noquote() << QStringLiteral("File to save is: ") + path;
    const std::string file_name = utf8(path);

    // These overwrite what an earlier load put into the members, and they stay changed even if the
    // save fails.
    version_ = "1.0";
    format_version_ = "1.0";
    comment_ = "-- ADD COMMENT HERE --";
    date_ = "6 August 2019";
    created_ = utf8(QLocale::system().toString(
        QDateTime::fromMSecsSinceEpoch(bus::now_ms(), Qt::UTC),
        QStringLiteral("hh:mm:ss dddd dd MMM yyyy")));

    ptree pt;
    // Here the dot does separate section and key. As the first entry of the tree, General also
    // comes first in the file.
    pt.put("General.Version", version_);
    pt.put("General.Date", date_);
    pt.put("General.FormatVersion", format_version_);
    pt.put("General.Created", created_);
    pt.put("General.Comment", comment_);
    bool escaped = false;
    std::string why = putSections(pt, sections, escaped);
    // Known only now, when all texts are in the tree. put() changes the value where it stands, so
    // the order of the keys is kept.
    if (escaped) {
        format_version_ = code_plug_escapes::escaped_format_version;
        pt.put("General.FormatVersion", format_version_);
    }

    // Rendered to memory first: a tree that write_ini() refuses is found out before the file is
    // opened.
    std::ostringstream text;
    try {
        if (why.empty()) boost::property_tree::write_ini(text, pt);
    } catch (const boost::property_tree::ini_parser_error& e) {
        why = e.message();
    }
    QSaveFile file(path);
    if (why.empty() && (path.isEmpty() || !file.open(QIODevice::WriteOnly))) why = "cannot open file";
    if (why.empty()) {
        // Set before the first byte is written, so the keys do not stand in a file with wider
        // permissions in the meantime.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const std::string bytes = text.str();
        // A short write skips commit(), and QSaveFile then drops its temporary file when it goes
        // out of scope.
        if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
                static_cast<qint64>(bytes.size()) ||
            !file.commit())
            why = "cannot write file";
    }
    if (why.empty()) return 0;
    // The INI writer's form: the file, ": " and the cause.
    error_string_ = boost::property_tree::ini_parser_error(why, file_name, 0).what();
    std::cerr << ": writing failed: " << error_string_ << std::endl;
    return -1;
}

// Returns an empty text on success, else the cause. `escaped` is set only on success, which is
// enough because save() writes nothing when there is a cause.
std::string QdCodePlugLoader::putSections(ptree& pt, unsigned sections, bool& escaped) const {
    Sections out(pt);
    if (sections & controls) {
        // Numbered in order; the call sign only when one is set.
        const bool call_sign = !hflink_call_.isEmpty() && hflink_call_ != QLatin1String("NOCALL");
        // Controls with a number of 0 or less are not written, though readControls() still accepts
        // them.
        std::vector<const Control*> written;
        for (const Control& c : Control::table())
            if (c.number > 0 && (call_sign || c.text != &QdCodePlugLoader::hflink_call_))
                written.push_back(&c);
        // The table's numbers give only the order; the keys are counted afresh below. If those
        // numbered 1, 3 and 4 are written, they become Control1, Control2 and Control3, without
        // gaps.
        std::sort(written.begin(), written.end(),
                  [](const Control* a, const Control* b) { return a->number < b->number; });
        int n = 0;
        for (const Control* c : written)
            out.put("Controls", "Control" + std::to_string(++n),
                   std::string(c->name) + "," +
                       (c->text ? out.field(this->*c->text) : std::to_string(this->*c->value)));
    }
    if (sections & radio) {
        // All of these keys must be written, even when empty: readRadio() marks the radio as
        // loaded only if it finds every one.
        const std::pair<const char*, const QString*> values[] = {
            {"RadioType", &radio_type_},
            {"AlePttMethod", &ale_ptt_method_},
            {"PttSerialDevice", &ptt_serial_device_},
            {"CatSerialDevice", &cat_serial_device_},
            {"CatSerialDeviceBaud", &cat_serial_device_baud_},
            {"CatSerialDeviceBits", &cat_serial_device_bits_},
            {"CatSerialDeviceParity", &cat_serial_device_parity_},
            {"CatSerialDeviceStopbits", &cat_serial_device_stopbits_},
            {"CatSerialDeviceRtscts", &cat_serial_device_rtscts_},
        };
        for (const auto& [key, value] : values) out.put("Radio", key, out.whole(*value));
    }
    if (sections & audio) {
        out.put("Audio", "AudioInputDevice", out.whole(audio_input_device_));
        out.put("Audio", "AudioOutputDevice", out.whole(audio_output_device_));
        out.put("Audio", "AudioInputLevel", out.whole(audio_input_level_));
        out.put("Audio", "AudioOutputLevel", out.whole(audio_output_level_));
        // A plain number without escapes, since the loader reads it with leading_int().
        out.put("Audio", "OperatorAudioEnable", std::to_string(operator_audio_enable_));
        out.put("Audio", "OperatorAudioInputDevice", out.whole(operator_audio_input_device_));
        out.put("Audio", "OperatorAudioOutputDevice", out.whole(operator_audio_output_device_));
        out.put("Audio", "OperatorAudioInputLevel", out.whole(operator_audio_input_level_));
        out.put("Audio", "OperatorAudioOutputLevel", out.whole(operator_audio_output_level_));
        out.put("Audio", "OperatorChannelAudio", std::to_string(operator_channel_audio_));
    }
    if (sections & channels)
        out.put_list("Channels", "Channel", channels_, [&](const CodePlugChannel& c) {
            // The frequency is written twice. The loader uses the first and skips the second, but
            // counts it among the five fields it requires.
            const std::string f = std::to_string(c.frequency);
            return out.field(c.name) + "," + f + "," + f + "," + flag(c.scan) + "," + flag(c.tx) + "," +
                   flag(c.traffic);
        });
    if (sections & bands)
        out.put_list("Bands", "Band", bands_, [&](const CodePlugBand& b) {
            return out.field(b.name) + "," + std::to_string(b.start_frequency) + "," +
                   std::to_string(b.stop_frequency) + "," + flag(b.rx_enable) + "," +
                   flag(b.tx_enable);
        });
    if (sections & networks) {
        out.put_list("Networks", "Network", networks_, [&](const CodePlugNetwork& n) {
            return out.field(n.name) + "," + flag(n.scan_enable) + "," + std::to_string(n.type) + "," +
                   std::to_string(n.dwell_time) + "," + std::to_string(n.sound_interval) + "," +
                   std::to_string(n.preamble) + "," + out.field(n.report_system) + "," +
                   flag(n.voice) + "," + flag(n.tx) + "," + flag(n.filter_short_addresses);
        });
        // One counter across all networks.
        int chan = 0;
        // With two channels in network A and one in B, "A Channels" holds Chan1 and Chan2 and "B
        // Channels" holds Chan3. The fixed "USB" supplies the second field the loader insists on.
        // A network without channels gets no section, which the loader reports and passes over.
        for (const CodePlugNetwork& n : networks_)
            for (const QString& name : n.channel_names)
                out.put(out.section_of(n.name, " Channels"), "Chan" + std::to_string(++chan),
                        out.field(name) + ",USB");
    }
    if (sections & self_addresses)
        out.put_list("ALE Self Addresses", "SelfAddr", self_addresses_,
                     [&](const CodePlugSelfAddress& a) {
                         return out.field(a.address) + "," + out.field(a.network) + "," +
                                flag(a.primary);
                     });
    if (sections & ale_nets) {
        // A net's members are found by its name: two nets of one name would
        // share, and mix, one member section.
        QSet<QString> names;
        // Runs over all nets before the first is put, and its cause stops the save, so the
        // previous file stays.
        for (const CodePlugAleNet& n : ale_nets_) {
            if (names.contains(n.name)) return "two ALE nets are named " + utf8(n.name);
            names.insert(n.name);
        }
        out.put_list("ALE Nets", "Net", ale_nets_, [&](const CodePlugAleNet& n) {
            // The trailing comma yields the empty seventh field without which readAleNets() would
            // reject the entry.
            return out.field(n.name) + "," + out.field(n.address) + "," + out.field(n.network) + "," +
                   std::to_string(n.link) + "," + flag(n.response) + "," +
                   std::to_string(n.tune_time) + ",";
        });
        for (const CodePlugAleNet& n : ale_nets_)
            out.put_list(out.section_of(n.name, " Members"), "Memb", n.members,
                         [&](const QString& member) { return out.field(member); });
    }
    if (sections & contacts)
        out.put_list("Contacts", "Contact", contacts_, [&](const CodePlugContact& c) {
            // The flag is always written, so the number of pieces is odd, and that is how the
            // loader knows it is there. A contact without networks still gets one empty pair,
            // because splitting an empty text gives one empty piece: "A1;Club;0;;" has five
            // pieces, where a bare "A1;Club;0" would be refused as cut off.
            std::string value = out.field(c.name) + ";" + out.field(c.title) + ";" + flag(c.aqc) + ";";
            const QStringList networks = c.networks.split(QLatin1Char(','));
            const QStringList groups = c.addresses.split(QLatin1Char(','));
            // Pair by position; a surplus on either side has no partner and
            // is left out.
            std::string pairs;
            // Undoes the loader's folding by repeating the network for each address: networks
            // "NET1,NET2" with addresses "AAA;BBB,CCC" become "NET1;AAA;NET1;BBB;NET2;CCC".
            for (int k = 0; k < std::min(networks.size(), groups.size()); ++k)
                for (const QString& address : groups.at(k).split(QLatin1Char(';')))
                    pairs += (pairs.empty() ? "" : ";") + out.field(networks.at(k)) + ";" +
                             out.field(address);
            return value + pairs;
        });
    if (sections & keys)
        out.put_list("Keys", "Key", keys_, [&](const CodePlugKey& k) {
            return out.field(k.name) + "," + out.field(k.value) + ",";
        });
    if (sections & urls)
        out.put_list("Reporting URLs", "URL", urls_, [&](const CodePlugUrl& u) {
            return out.field(u.name) + "," + out.field(u.address) + ",";
        });
    if (sections & location) {
        // Tested before anything is put, as "nan" or "inf" would otherwise end up in the file as
        // text.
        if (!std::isfinite(location_lat_) || !std::isfinite(location_lon_))
            return "the location is not a number";
        // QString::number() writes a "." as decimal point in every locale, so the comma between
        // the two numbers is the only one: "50.500000,8.250000".
        if (location_lat_ != 0.0 && location_lon_ != 0.0)
            out.put("Location", "Coordinates", utf8(QString::number(location_lat_, 'f', 6) +
                                                QLatin1Char(',') +
                                                QString::number(location_lon_, 'f', 6)));
        // "--" counts as no grid square, like an empty text.
        if (!operator_grid_.empty() && operator_grid_ != "--")
            out.put("Location", "Gridsquare", out.whole(QString::fromStdString(operator_grid_)));
    }
    // Must follow the last put, or an escape made after it would leave the file marked as 1.0 and
    // the loader would not undo it.
    escaped = out.escaped();
    return {};
}
