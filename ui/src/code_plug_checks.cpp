// A code plug checked whole: a plug cut short or with lines lost is refused
// before any of it is applied, and so is a load that would leave a name
// pointing at nothing.
//
// The writers end every line with a line end and number the entries of a
// list section from 1 (a network's channels go on from the network before,
// or start again at 1 in plugs of other makers); the reader takes entries
// by order, not by their keys, so these marks are checked here, where the
// reader would not see what a lost line took with it.

#include <QSet>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "ui/qd_code_plug_loader.h"

using boost::property_tree::ptree;

namespace {

// The sections whose keys are a word and the entry's number.
const char* const numbered_sections[] = {"Controls", "Modes",    "Channels", "Bands",
                                         "Networks", "ALE Self Addresses", "ALE Nets",
                                         "Contacts", "Keys",     "Reporting URLs"};

// "Channel12" gives "Channel" and 12; false for a key without a number.
bool word_and_number(const std::string& key, std::string& word, long& number) {
    std::size_t digits = key.size();
    while (digits > 0 && key[digits - 1] >= '0' && key[digits - 1] <= '9') --digits;
    if (digits == 0 || digits == key.size() || key.size() - digits > 9) return false;
    word = key.substr(0, digits);
    number = std::stol(key.substr(digits));
    return true;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string QdCodePlugLoader::cutShort(const std::string& text) {
    // Blanks after the last line end are no line.
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    if (end == 0 || text[end - 1] == '\n' || text[end - 1] == '\r') return {};
    const std::size_t start = text.find_last_of("\r\n", end - 1);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    const long line = 1 + static_cast<long>(std::count(text.begin(), text.begin() + from, '\n'));
    std::string last = text.substr(from, end - from);
    // A reporting key is never shown.
    const std::size_t equals = last.find('=');
    if (equals != std::string::npos && last.compare(0, 3, "Key") == 0)
        last = last.substr(0, equals + 1) + "****";
    return "The code plug is cut short: its last line (line " + std::to_string(line) + ", \"" +
           last + "\") has no line end. Nothing was loaded.";
}

int QdCodePlugLoader::readText(const std::string& text, const std::string& source, ptree& pt) {
    const std::string cut = cutShort(text);
    if (!cut.empty()) {
        error_string_ = cut;
        std::cerr << ": parsing failed: " << error_string_ << std::endl;
        return -1;
    }
    std::istringstream in(text);
    try {
        boost::property_tree::read_ini(in, pt);
    } catch (const boost::property_tree::ini_parser_error& e) {
        error_string_ = boost::property_tree::ini_parser_error(e.message(), source, e.line()).what();
        std::cerr << ": parsing failed: " << error_string_ << std::endl;
        return -1;
    }
    return 0;
}

bool QdCodePlugLoader::checkWhole(const ptree& pt) {
    // Every key of a list section: a word and a number, one word per
    // section (two words: a section line was lost and its entries joined
    // the section before), numbered from 1 without a gap. A section of
    // free keys (a hand-made [Controls]) is left as it is.
    long chan_next = 1;  // the first number a network's channel section may go on from
    const auto numbering = [&](const std::string& section, const ptree& entries,
                               bool network_channels) {
        std::string word;
        std::vector<long> numbers;
        for (const ptree::value_type& entry : entries) {
            std::string w;
            long n = 0;
            if (!word_and_number(entry.first, w, n)) return true;
            if (!word.empty() && w != word) {
                fail(section + ": entries " + word + " and " + w +
                     " in one section: a section line of the plug is lost. Nothing was loaded.");
                return false;
            }
            word = w;
            numbers.push_back(n);
        }
        if (numbers.empty()) return true;
        std::sort(numbers.begin(), numbers.end());
        // A network's channels go on from the network before, or start at 1.
        const long first =
            network_channels && chan_next > 1 && numbers.front() >= chan_next ? chan_next : 1;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            if (numbers[i] != first + static_cast<long>(i)) {
                fail(section + ": " + word + std::to_string(first + static_cast<long>(i)) +
                     " is missing: lines of the plug are lost. Nothing was loaded.");
                return false;
            }
        }
        if (network_channels) chan_next = numbers.back() + 1;
        return true;
    };

    std::set<std::string> channel_sections, member_sections;
    for (const CodePlugNetwork& n : networks_) channel_sections.insert(sectionName(n.name, " Channels"));
    for (const CodePlugAleNet& n : ale_nets_) member_sections.insert(sectionName(n.name, " Members"));
    const std::set<std::string> numbered(std::begin(numbered_sections), std::end(numbered_sections));

    for (const ptree::value_type& section : pt) {
        const std::string& name = section.first;
        if (numbered.count(name)) {
            if (!numbering(name, section.second, false)) return false;
        } else if (channel_sections.count(name)) {
            if (!numbering(name, section.second, true)) return false;
        } else if (member_sections.count(name)) {
            if (!numbering(name, section.second, false)) return false;
        } else if (ends_with(name, " Channels") && !section.second.empty()) {
            fail(name + ": no network of that name in [Networks]: lines of the plug are lost. "
                        "Nothing was loaded.");
            return false;
        } else if (ends_with(name, " Members") && !section.second.empty()) {
            fail(name + ": no ALE net of that name in [ALE Nets]: lines of the plug are lost. "
                        "Nothing was loaded.");
            return false;
        }
    }
    return true;
}

// ---- what applying the plug leaves ----

namespace {

QStringList texts(const QVariant& list) {
    QStringList out;
    for (const QVariant& v : list.toList()) out << v.toString();
    return out;
}

QStringList channel_names(const QString& joined) {
    QStringList out;
    for (const QString& name : joined.split(QLatin1Char(',')))
        if (!name.isEmpty()) out << name;
    return out;
}

// A station's lists, as far as names go.
struct station_names {
    QSet<QString> channels;
    std::map<QString, QStringList> networks;  // name: its channels
    std::vector<std::pair<QString, QString>> addresses;  // address, network
    std::map<QString, QString> nets;  // name: network
};

// One name that points at nothing: who names it, and what.
using dangling = std::pair<QString, QString>;

std::set<dangling> dangling_names(const station_names& s) {
    std::set<dangling> out;
    for (const auto& [network, channels] : s.networks)
        for (const QString& c : channels)
            if (!s.channels.contains(c))
                out.insert({QStringLiteral("network ") + network, QStringLiteral("channel ") + c});
    for (const auto& [address, network] : s.addresses)
        if (!s.networks.count(network))
            out.insert({QStringLiteral("own address ") + address,
                        QStringLiteral("network ") + network});
    for (const auto& [net, network] : s.nets)
        if (!s.networks.count(network))
            out.insert({QStringLiteral("ALE net ") + net, QStringLiteral("network ") + network});
    return out;
}

}  // namespace

QString QdCodePlugLoader::brokenNames(const QVariantMap& station, bool overwrite) const {
    station_names before;
    for (const QString& c : texts(station.value(QStringLiteral("channels")))) before.channels << c;
    const QStringList networks = texts(station.value(QStringLiteral("networks")));
    const QStringList network_channels = texts(station.value(QStringLiteral("networkChannels")));
    for (int i = 0; i < networks.size(); ++i)
        before.networks[networks.at(i)] = channel_names(network_channels.value(i));
    const QStringList addresses = texts(station.value(QStringLiteral("addresses")));
    const QStringList address_networks = texts(station.value(QStringLiteral("addressNetworks")));
    for (int i = 0; i < addresses.size(); ++i)
        before.addresses.emplace_back(addresses.at(i), address_networks.value(i));
    const QStringList nets = texts(station.value(QStringLiteral("nets")));
    const QStringList net_networks = texts(station.value(QStringLiteral("netNetworks")));
    for (int i = 0; i < nets.size(); ++i) before.nets[nets.at(i)] = net_networks.value(i);

    // The parts the page applies, as it applies them (merged: a loaded entry
    // replaces the one of its name; overwritten: the part is the plug's).
    station_names after = before;
    if (loaded_channels_) {
        if (overwrite) after.channels.clear();
        for (const CodePlugChannel& c : channels_) after.channels << c.name;
    }
    if (loaded_networks_) {
        if (overwrite) after.networks.clear();
        for (const CodePlugNetwork& n : networks_) after.networks[n.name] = n.channel_names;
    }
    if (loaded_ale_nets_ && loaded_ale_net_members_) {
        if (overwrite) after.nets.clear();
        for (const CodePlugAleNet& n : ale_nets_) after.nets[n.name] = n.network;
    }
    if (loaded_ale_self_addrs_) {
        // Overwriting keeps an old address that is loaded again, on any
        // network (addresses are stored in upper case).
        QSet<QString> loaded;
        for (const CodePlugSelfAddress& a : self_addresses_) loaded << a.address.toUpper();
        if (overwrite)
            after.addresses.erase(std::remove_if(after.addresses.begin(), after.addresses.end(),
                                                 [&](const auto& a) {
                                                     return !loaded.contains(a.first.toUpper());
                                                 }),
                                  after.addresses.end());
        for (const CodePlugSelfAddress& a : self_addresses_)
            after.addresses.emplace_back(a.address.toUpper(), a.network);
    }

    const std::set<dangling> already = dangling_names(before);
    QStringList broken;
    for (const dangling& d : dangling_names(after))
        if (!already.count(d)) broken << d.first + QStringLiteral(" names ") + d.second;
    if (broken.isEmpty()) return {};
    constexpr int shown = 10;
    const int more = static_cast<int>(broken.size()) - shown;
    if (more > 0) {
        broken = broken.mid(0, shown);
        broken << QStringLiteral("%1 more").arg(more);
    }
    return QStringLiteral("Not loaded: after this load these names would point at nothing: %1. "
                          "Nothing was stored.")
        .arg(broken.join(QStringLiteral("; ")));
}

QStringList QdCodePlugLoader::heldParts() const {
    QStringList out;
    const std::pair<bool, const char*> parts[] = {
        {loaded_controls_, "controls"},
        {loaded_radio_, "radio"},
        {audio_groups_ == (sound_card_audio | operator_audio), "audio"},
        {loaded_channels_, "channels"},
        {loaded_bands_, "bands"},
        {loaded_networks_, "networks"},
        {loaded_ale_nets_ && loaded_ale_net_members_, "ALE nets"},
        {loaded_ale_self_addrs_, "own addresses"},
        {loaded_directory_, "directory"},
        {loaded_keys_, "reporting keys"},
        {loaded_urls_, "reporting URLs"},
        {loaded_location_, "location"},
    };
    for (const auto& [held, name] : parts)
        if (held) out << QLatin1String(name);
    return out;
}

QStringList QdCodePlugLoader::lackedParts() const {
    const QStringList held = heldParts();
    QStringList out;
    for (const char* name : {"controls", "radio", "audio", "channels", "bands", "networks",
                             "ALE nets", "own addresses", "directory", "reporting keys",
                             "reporting URLs", "location"}) {
        if (held.contains(QLatin1String(name))) continue;
        if (QLatin1String(name) == QLatin1String("ALE nets") && loaded_ale_nets_)
            out << QStringLiteral("ALE nets (the plug lists no members)");
        else if (QLatin1String(name) == QLatin1String("audio") && audio_groups_ == sound_card_audio)
            out << QStringLiteral("audio (operator)");
        else if (QLatin1String(name) == QLatin1String("audio") && audio_groups_ == operator_audio)
            out << QStringLiteral("audio (sound card)");
        else
            out << QLatin1String(name);
    }
    if (loaded_networks_)
        for (const CodePlugNetwork& n : networks_)
            if (n.channel_names.isEmpty()) out << QStringLiteral("channels of network ") + n.name;
    if (loaded_ale_nets_ && loaded_ale_net_members_)
        for (const CodePlugAleNet& n : ale_nets_)
            if (n.members.isEmpty()) out << QStringLiteral("members of ALE net ") + n.name;
    return out;
}
