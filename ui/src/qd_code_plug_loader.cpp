/*
 * Keeps a code plug in memory as typed records and converts it to and from the flat QVariantLists
 * that pages use. Getters write a record as a fixed run of values, and set and add methods rebuild
 * records by position; the two layouts differ for channels, networks and contacts, so a change to
 * one side does not carry over to the other. Set methods replace their list, while add methods
 * append to what is there. The parsing helpers return 0 or -1 and leave the reason in
 * error_string_.
 */
#include "ui/qd_code_plug_loader.h"

#include <boost/property_tree/ptree.hpp>
#include <cmath>
#include <cstring>
#include <iostream>

QdCodePlugLoader::QdCodePlugLoader() = default;
QdCodePlugLoader::~QdCodePlugLoader() = default;

namespace {

// List values the pages pass: a position past the end reads as an empty
// value, so a short list never reads outside itself.
QVariant at(const QVariantList& list, int i) { return i < list.size() ? list.at(i) : QVariant(); }
// Text is converted as a number, so "1" sets the flag but "true" does not; an empty value from
// at() reads as false.
bool flag_by_number(const QVariant& v) { return v.toInt() != 0; }

QString joined(const QStringList& list) { return list.join(QLatin1Char(',')); }

}  // namespace

// Returns -1 in all cases, so a caller can record the reason and return the failure in one
// statement.
int QdCodePlugLoader::fail(const std::string& why) {
    error_string_ = why;
    std::cerr << error_string_ << std::endl;
    return -1;
}

// The key is a dot-separated path into the tree. A missing key throws before the assignment, so
// val keeps its earlier content on failure.
int QdCodePlugLoader::loadValue(boost::property_tree::ptree& pt, std::string key,
                                std::string& val) {
    try {
        val = pt.get<std::string>(key);
        return 0;
    } catch (const boost::property_tree::ptree_error& e) {
        error_string_ = e.what();
        std::cerr << "Codeplug loader: reading value failed: " << error_string_ << std::endl;
        return -1;
    }
}

// Reads the second comma-separated field: "7,42" gives 42, while "7" and "7,x" fail. With fewer
// than two fields val is untouched, but a second field that is no number leaves it at 0.
int QdCodePlugLoader::getIntValue1(QString pstr, int& val) {
    const QStringList parts = pstr.split(QLatin1Char(','));
    bool ok = false;
    if (parts.size() >= 2) val = parts.at(1).toInt(&ok, 10);
    if (!ok) return fail("failed to parse " + pstr.toStdString());
    return 0;
}

// Reads the first two fields and ignores further ones. Evaluation stops at the first bad field, so
// "x,2" sets val1 to 0 and leaves val2 alone; the outputs count only when the result is 0.
int QdCodePlugLoader::getFloatValue2(QString pstr, qreal& val1, qreal& val2) {
    const QStringList parts = pstr.split(QLatin1Char(','));
    // Decimal notation only: "nan" and "inf" are no coordinates.
    const auto number = [](const QString& text, qreal& out) {
        bool ok = false;
        out = text.toDouble(&ok);
        if (ok && !std::isfinite(out)) {
            out = 0.0;
            ok = false;
        }
        return ok;
    };
    if (parts.size() < 2 || !number(parts.at(0), val1) || !number(parts.at(1), val2))
        return fail("failed to parse " + pstr.toStdString());
    return 0;
}

QString QdCodePlugLoader::get_errorString() {
    return QString::fromUtf8(error_string_.c_str(), static_cast<int>(std::strlen(error_string_.c_str())));
}

QString QdCodePlugLoader::get_operator_grid() {
    return operator_grid_.empty() ? QStringLiteral("--") : QString::fromStdString(operator_grid_);
}

void QdCodePlugLoader::set_ale_retries(int val) {
    std::cout << ": " << val << std::endl;
    ale_retries_ = val;
}

// Twelve values per channel, so channel k starts at index 12 * k. The band_rx_enable and
// band_tx_enable flags that setChannelList stores are not part of the run.
QVariantList QdCodePlugLoader::getChannelList() {
    QVariantList out;
    for (const CodePlugChannel& c : channels_)
        out << c.frequency << c.name << c.mode << c.reserved_text << c.scan << c.reserved_number_a
            << c.reserved_flag_a << c.reserved_number_b << c.reserved_flag_b << c.reserved_flag_c
            << c.tx << c.traffic;
    return out;
}

// Five values per band in the order setBandList reads, so this list can be passed back to it
// unchanged.
QVariantList QdCodePlugLoader::getBandList() {
    QVariantList out;
    for (const CodePlugBand& b : bands_)
        out << b.name << b.start_frequency << b.stop_frequency << b.rx_enable << b.tx_enable;
    return out;
}

// Eleven values per network. scan_enable comes second here but has no place in the input of
// addNetwork, which derives it from the dwell time, so the positions after the name do not line
// up.
QVariantList QdCodePlugLoader::getNetworkList() {
    QVariantList out;
    for (const CodePlugNetwork& n : networks_)
        out << n.name << n.scan_enable << n.type << n.dwell_time << n.sound_interval << n.preamble
            << n.report_system << n.voice << n.tx << n.filter_short_addresses
            << joined(n.channel_names);
    return out;
}

// Six values per net, in the order addAleNet expects for a single net.
QVariantList QdCodePlugLoader::getAleNetList() {
    QVariantList out;
    for (const CodePlugAleNet& n : ale_nets_)
        out << n.name << n.address << n.network << n.link << n.response << joined(n.members);
    return out;
}

// Five values per contact with the name first, unlike the 15-value records that setAddressList
// takes, where the addresses come first.
QVariantList QdCodePlugLoader::getAddressList() {
    QVariantList out;
    for (const CodePlugContact& c : contacts_)
        out << c.name << c.title << c.addresses << c.networks << c.aqc;
    return out;
}

QVariantList QdCodePlugLoader::getSelfAddressList() {
    QVariantList out;
    for (const CodePlugSelfAddress& a : self_addresses_) out << a.address << a.network << a.primary;
    return out;
}

QVariantList QdCodePlugLoader::getKeyList() {
    QVariantList out;
    for (const CodePlugKey& k : keys_) out << k.name << k.value;
    return out;
}

QVariantList QdCodePlugLoader::getReportingUrlList() {
    QVariantList out;
    for (const CodePlugUrl& u : urls_) out << u.name << u.address;
    return out;
}

// Resets the load flags and audio_groups_ together with the lists. Settings such as operator_grid_
// and ale_retries_ keep their values.
void QdCodePlugLoader::clearLists() {
    modes_.clear();
    channels_.clear();
    bands_.clear();
    networks_.clear();
    ale_nets_.clear();
    contacts_.clear();
    self_addresses_.clear();
    keys_.clear();
    urls_.clear();
    operator_audio_enable_ = 0;
    loaded_directory_ = loaded_radio_ = loaded_audio_ = loaded_keys_ = loaded_urls_ = false;
    loaded_controls_ = loaded_modes_ = loaded_channels_ = loaded_bands_ = false;
    loaded_networks_ = loaded_ale_nets_ = loaded_ale_net_members_ = false;
    loaded_ale_self_addrs_ = loaded_location_ = false;
    audio_groups_ = 0;
}

// The names decide how many channels there are. Shorter lists are filled up through at(): with 3
// names and 2 frequencies the third channel gets frequency 0. Surplus values in the other lists
// are ignored.
void QdCodePlugLoader::setChannelList(QVariantList names, QVariantList frequencies,
                                      QVariantList modes, QVariantList scans, QVariantList txs,
                                      QVariantList band_rxs, QVariantList band_txs,
                                      QVariantList traffics) {
    channels_.clear();
    for (int i = 0; i < names.size(); ++i) {
        CodePlugChannel c;
        c.name = names.at(i).toString();
        c.frequency = at(frequencies, i).toInt();
        c.mode = at(modes, i).toString();
        c.scan = flag_by_number(at(scans, i));
        c.tx = flag_by_number(at(txs, i));
        c.band_rx_enable = flag_by_number(at(band_rxs, i));
        c.band_tx_enable = flag_by_number(at(band_txs, i));
        c.traffic = flag_by_number(at(traffics, i));
        channels_ << c;
    }
}

void QdCodePlugLoader::setBandList(QVariantList list) {
    bands_.clear();
    // Only complete runs of five are taken: 12 values give 2 bands, and the last 2 values are
    // ignored.
    for (int i = 0; i + 5 <= list.size(); i += 5)
        bands_ << CodePlugBand{list.at(i).toString(), list.at(i + 1).toInt(),
                               list.at(i + 2).toInt(), flag_by_number(list.at(i + 3)),
                               flag_by_number(list.at(i + 4))};
}

// addNetwork and addAleNet only append, so a caller that wants to replace a list clears it first.
void QdCodePlugLoader::clearNetworks() { networks_.clear(); }
void QdCodePlugLoader::clearAleNets() { ale_nets_.clear(); }

void QdCodePlugLoader::addNetwork(QVariantList list) {
    // A list with fewer than four values is ignored without an error. Positions 4 to 9 are
    // optional and read as zero, false or empty text when absent.
    if (list.size() < 4) return;
    CodePlugNetwork n;
    n.name = at(list, 0).toString();
    n.dwell_time = at(list, 1).toInt();
    // Scanning is not passed in by itself: a dwell time of 0 means the network is not scanned.
    n.scan_enable = n.dwell_time != 0;
    n.type = at(list, 2).toInt();
    // A negative interval is stored as 0.
    n.sound_interval = std::max(at(list, 3).toInt(), 0);
    n.preamble = at(list, 4).toInt();
    n.report_system = at(list, 5).toString();
    n.voice = flag_by_number(at(list, 6));
    n.tx = flag_by_number(at(list, 7));
    n.filter_short_addresses = flag_by_number(at(list, 8));
    // "A,B" gives A and B; an empty text one empty name; a trailing comma a
    // last empty name.
    n.channel_names = at(list, 9).toString().split(QLatin1Char(','));
    networks_ << n;
}

void QdCodePlugLoader::addAleNet(QVariantList list) {
    // The same minimum as for networks; the response flag and the members at positions 4 and 5 may
    // be absent.
    if (list.size() < 4) return;
    CodePlugAleNet n;
    n.name = at(list, 0).toString();
    n.address = at(list, 1).toString();
    n.network = at(list, 2).toString();
    n.link = at(list, 3).toInt();
    n.response = flag_by_number(at(list, 4));
    n.members = at(list, 5).toString().split(QLatin1Char(','));
    ale_nets_ << n;
}

// Uses positions 0, 1, 2, 13 and 14 of each 15-value record. An incomplete last record is dropped,
// so 40 values give 2 contacts.
void QdCodePlugLoader::setAddressList(QVariantList list) {
    contacts_.clear();
    // The contacts model's record: addresses, name, title, ... networks, aqc.
    for (int i = 0; i + 15 <= list.size(); i += 15)
        contacts_ << CodePlugContact{list.at(i + 1).toString(), list.at(i + 2).toString(),
                                     list.at(i).toString(), list.at(i + 13).toString(),
                                     list.at(i + 14).toBool()};
}

// The call signs decide the count, and missing networks or primary flags read as empty or false.
// The primary flag goes through toBool, so the text "true" sets it here, unlike in flag_by_number.
void QdCodePlugLoader::setSelfAddressList(QVariantList callsignlist, QVariantList networklist,
                                          QVariantList primarylist) {
    self_addresses_.clear();
    for (int i = 0; i < callsignlist.size(); ++i)
        self_addresses_ << CodePlugSelfAddress{callsignlist.at(i).toString(),
                                               at(networklist, i).toString(),
                                               at(primarylist, i).toBool()};
}

// Equal names are not merged: adding a name twice leaves two entries.
void QdCodePlugLoader::addReportingKey(QString name, QString value) { keys_ << CodePlugKey{name, value}; }

void QdCodePlugLoader::addReportingUrl(QString name, QString address) {
    urls_ << CodePlugUrl{name, address};
}
