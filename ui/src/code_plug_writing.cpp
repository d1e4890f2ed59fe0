// Writing code plugs: the loader's state as an INI file of the sections a
// saver owns. The file is written through QSaveFile, so a save that fails
// leaves the previous file as it was; code plugs hold the reporting key and
// are created readable by their owner only.

#include <QDateTime>
#include <QDebug>
#include <QLocale>
#include <QSaveFile>
#include <QUrl>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <iostream>
#include <sstream>

#include "bus/clock.h"
#include "code_plug_controls.h"
#include "ui/qd_code_plug_loader.h"

using boost::property_tree::ptree;

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }
std::string flag(bool b) { return b ? "1" : "0"; }

// "Key1", "Key2" ... in list order.
template <typename List, typename Value>
void put_list(ptree& pt, const std::string& prefix, const List& list, Value value) {
    int n = 0;
    for (const auto& item : list) pt.put(prefix + std::to_string(++n), value(item));
}

}  // namespace

int QdCodePlugLoader::saveCodePlug(QString path) {
    return save(path, controls | radio | audio | channels | bands | networks | self_addresses |
                          ale_nets | contacts | keys | urls | location);
}

int QdCodePlugLoader::saveCodePlugSystem(QString path) {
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

    version_ = "1.0";
    format_version_ = "1.0";
    comment_ = "-- ADD COMMENT HERE --";
    date_ = "6 August 2019";
    created_ = utf8(QLocale::system().toString(
        QDateTime::fromMSecsSinceEpoch(bus::now_ms(), Qt::UTC),
        QStringLiteral("hh:mm:ss dddd dd MMM yyyy")));

    ptree pt;
    pt.put("General.Version", version_);
    pt.put("General.Date", date_);
    pt.put("General.FormatVersion", format_version_);
    pt.put("General.Created", created_);
    pt.put("General.Comment", comment_);
    putSections(pt, sections);

    std::string why;
    std::ostringstream text;
    try {
        boost::property_tree::write_ini(text, pt);
    } catch (const boost::property_tree::ini_parser_error& e) {
        why = e.message();
    }
    QSaveFile file(path);
    if (why.empty() && (path.isEmpty() || !file.open(QIODevice::WriteOnly))) why = "cannot open file";
    if (why.empty()) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const std::string bytes = text.str();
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

void QdCodePlugLoader::putSections(ptree& pt, unsigned sections) const {
    if (sections & controls) {
        // Numbered in order; the call sign only when one is set.
        const bool call_sign = !hflink_call_.isEmpty() && hflink_call_ != QLatin1String("NOCALL");
        std::vector<const Control*> written;
        for (const Control& c : Control::table())
            if (c.number > 0 && (call_sign || c.text != &QdCodePlugLoader::hflink_call_))
                written.push_back(&c);
        std::sort(written.begin(), written.end(),
                  [](const Control* a, const Control* b) { return a->number < b->number; });
        int n = 0;
        for (const Control* c : written)
            pt.put("Controls.Control" + std::to_string(++n),
                   std::string(c->name) + "," +
                       (c->text ? utf8(this->*c->text) : std::to_string(this->*c->value)));
    }
    if (sections & radio) {
        const std::pair<const char*, const QString*> values[] = {
            {"Radio.RadioType", &radio_type_},
            {"Radio.AlePttMethod", &ale_ptt_method_},
            {"Radio.PttSerialDevice", &ptt_serial_device_},
            {"Radio.CatSerialDevice", &cat_serial_device_},
            {"Radio.CatSerialDeviceBaud", &cat_serial_device_baud_},
            {"Radio.CatSerialDeviceBits", &cat_serial_device_bits_},
            {"Radio.CatSerialDeviceParity", &cat_serial_device_parity_},
            {"Radio.CatSerialDeviceStopbits", &cat_serial_device_stopbits_},
            {"Radio.CatSerialDeviceRtscts", &cat_serial_device_rtscts_},
        };
        for (const auto& [key, value] : values) pt.put(key, utf8(*value));
    }
    if (sections & audio) {
        pt.put("Audio.AudioInputDevice", utf8(audio_input_device_));
        pt.put("Audio.AudioOutputDevice", utf8(audio_output_device_));
        pt.put("Audio.AudioInputLevel", utf8(audio_input_level_));
        pt.put("Audio.AudioOutputLevel", utf8(audio_output_level_));
        pt.put("Audio.OperatorAudioEnable", std::to_string(operator_audio_enable_));
        pt.put("Audio.OperatorAudioInputDevice", utf8(operator_audio_input_device_));
        pt.put("Audio.OperatorAudioOutputDevice", utf8(operator_audio_output_device_));
        pt.put("Audio.OperatorAudioInputLevel", utf8(operator_audio_input_level_));
        pt.put("Audio.OperatorAudioOutputLevel", utf8(operator_audio_output_level_));
        pt.put("Audio.OperatorChannelAudio", std::to_string(operator_channel_audio_));
    }
    if (sections & channels)
        put_list(pt, "Channels.Channel", channels_, [](const CodePlugChannel& c) {
            const std::string f = std::to_string(c.frequency);
            return utf8(c.name) + "," + f + "," + f + "," + flag(c.scan) + "," + flag(c.tx) + "," +
                   flag(c.traffic);
        });
    if (sections & bands)
        put_list(pt, "Bands.Band", bands_, [](const CodePlugBand& b) {
            return utf8(b.name) + "," + std::to_string(b.start_frequency) + "," +
                   std::to_string(b.stop_frequency) + "," + flag(b.rx_enable) + "," +
                   flag(b.tx_enable);
        });
    if (sections & networks) {
        put_list(pt, "Networks.Network", networks_, [](const CodePlugNetwork& n) {
            return utf8(n.name) + "," + flag(n.scan_enable) + "," + std::to_string(n.type) + "," +
                   std::to_string(n.dwell_time) + "," + std::to_string(n.sound_interval) + "," +
                   std::to_string(n.preamble) + "," + utf8(n.report_system) + "," +
                   flag(n.voice) + "," + flag(n.tx) + "," + flag(n.filter_short_addresses);
        });
        // One counter across all networks.
        int chan = 0;
        for (const CodePlugNetwork& n : networks_)
            for (const QString& name : n.channel_names)
                pt.put(utf8(n.name) + " Channels.Chan" + std::to_string(++chan),
                       utf8(name) + ",USB");
    }
    if (sections & self_addresses)
        put_list(pt, "ALE Self Addresses.SelfAddr", self_addresses_,
                 [](const CodePlugSelfAddress& a) {
                     return utf8(a.address) + "," + utf8(a.network) + "," + flag(a.primary);
                 });
    if (sections & ale_nets) {
        put_list(pt, "ALE Nets.Net", ale_nets_, [](const CodePlugAleNet& n) {
            return utf8(n.name) + "," + utf8(n.address) + "," + utf8(n.network) + "," +
                   std::to_string(n.link) + "," + flag(n.response) + "," +
                   std::to_string(n.tune_time) + ",";
        });
        for (const CodePlugAleNet& n : ale_nets_)
            put_list(pt, utf8(n.name) + " Members.Memb", n.members,
                     [](const QString& member) { return utf8(member); });
    }
    if (sections & contacts)
        put_list(pt, "Contacts.Contact", contacts_, [](const CodePlugContact& c) {
            std::string value = utf8(c.name) + ";" + utf8(c.title) + ";" + flag(c.aqc) + ";";
            const QStringList networks = c.networks.split(QLatin1Char(','));
            const QStringList groups = c.addresses.split(QLatin1Char(','));
            // Pair by position; a surplus on either side has no partner and
            // is left out.
            std::string pairs;
            for (int k = 0; k < std::min(networks.size(), groups.size()); ++k)
                for (const QString& address : groups.at(k).split(QLatin1Char(';')))
                    pairs += (pairs.empty() ? "" : ";") + utf8(networks.at(k)) + ";" +
                             utf8(address);
            return value + pairs;
        });
    if (sections & keys)
        put_list(pt, "Keys.Key", keys_, [](const CodePlugKey& k) {
            return utf8(k.name) + "," + utf8(k.value) + ",";
        });
    if (sections & urls)
        put_list(pt, "Reporting URLs.URL", urls_, [](const CodePlugUrl& u) {
            return utf8(u.name) + "," + utf8(u.address) + ",";
        });
    if (sections & location) {
        if (location_lat_ != 0.0 && location_lon_ != 0.0)
            pt.put("Location.Coordinates", utf8(QString::number(location_lat_, 'f', 6) +
                                                QLatin1Char(',') +
                                                QString::number(location_lon_, 'f', 6)));
        if (!operator_grid_.empty() && operator_grid_ != "--")
            pt.put("Location.Gridsquare", operator_grid_);
    }
}
