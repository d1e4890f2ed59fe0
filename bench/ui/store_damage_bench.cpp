// Damaged code plugs and damaged store files, over the whole of each input,
// as a reliability round met them: how many are refused with a reason, how
// many load and say what they lacked, how many would leave a name pointing
// at nothing (must be none), and how many crash or end the program without
// a word (must be none).
//
// Code plugs: a complete plug of 400 channels with random names (from the
// seed), cut at every 500 bytes, with each section removed, with 1 to 10
// random lines deleted (--trials times), and with each name emptied; each
// read, checked against a station of its own whose lists name each other,
// and applied as a Merge and as an Overwrite the way the Code Plugs page
// applies it (an independent model of the stores checks what is left).
//
// Store files: the engine's seven and the window's two (its activity store
// and its settings store), each cut at a random length, overwritten with
// random bytes over a random stretch, or with 64 bytes flipped at a random
// place, --store-trials times each; every one started in a child process
// the way the program starts that store.
//
// Last, what the check of the store files costs the start: the engine's
// stores opened with an LQA history of none, 100,000 and 1,000,000 rows.
//
//   ui_store_damage_bench [--seed N] [--trials N] [--store-trials N]
//
// The seed is fresh on every run unless given, and printed.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell.h"
#include "database/database.h"
#include "ui/qd_code_plug_loader.h"
#include "ui/sql_all_activity_model.h"
#include "ui/sql_band_model.h"
#include "ui/sql_contact_model.h"
#include "ui/sql_conversation_model.h"
#include "ui/sql_my_calls_model.h"
#include "ui/sql_new_stations_model.h"
#include "ui/sql_table_model_base.h"

namespace fs = std::filesystem;

namespace {

// ---- the program's steps this bench drives ----

// Reads a plug file; 0 when it may be applied to `station`, otherwise why
// not in `why`.
int read_plug(QdCodePlugLoader& l, const QString& path, const QVariantMap& station, bool overwrite,
              std::string& why) {
    if (l.loadCodePlugFile(QUrl::fromLocalFile(path).toString()) != 0) {
        why = l.get_errorString().toStdString();
        if (why.empty()) why = "(refused without a reason)";
        return -1;
    }
    why = l.brokenNames(station, overwrite).toStdString();
    return why.empty() ? 0 : -1;
}

// The engine's stores started on `dir`: the number of stores told as set
// aside; -1 when the engine cannot start (the program then shows why in a
// window and ends).
int start_engine_stores(const std::string& dir) {
    try {
        database db(dir);
        std::vector<ulmar::Channel> channels;
        std::vector<ulmar::Network> networks;
        std::vector<ulmar::AleNet> nets;
        std::vector<ulmar::AleAddress> addresses;
        db.getChannels(channels);
        db.getNetworks(networks);
        db.getNets(nets);
        db.getAllAddresses(addresses);
        std::string value;
        db.getSetting("myCall", value);
        return static_cast<int>(db.damaged_stores().size());
    } catch (int) {
        return -1;
    }
}

// The window's activity store at `file` opened as the program opens it,
// its six models built and used: 1 when it was told as set aside (or its
// tables as failed), 0 when nothing was told.
int start_window_store(const QString& file) {
    const shell::store_check checked = shell::set_aside_window_store(file);
    if (!checked.problem.isEmpty()) return -1;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(file);
    if (!db.open()) return -1;
    SqlContactModel contacts;
    SqlConversationModel conversations;
    SqlAllActivityModel activity;
    SqlNewStationsModel stations;
    SqlMyCallsModel calls;
    SqlBandModel bands;
    contacts.newContact("K6X", "NET A", "", 0, 0, 0, 0, "Al", "--", "--", "--", "--", "--", "--",
                        "--", "--", "--", "--", false);
    contacts.getContacts();
    bands.getNames();
    const bool told = !checked.notice.isEmpty() || !SqlTableModelBase::tableFailures().isEmpty();
    return told ? 1 : 0;
}

// The window's settings store at `file`: set aside when damaged, then the
// statements the window runs at start. 1 when set aside (told), 2 when a
// statement failed (the window runs on its defaults and says so), 0 when
// it read whole.
int start_settings_store(const QString& file) {
    const shell::store_check checked = shell::set_aside_config_store(file);
    if (!checked.problem.isEmpty()) return -1;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("config"));
    db.setDatabaseName(file);
    bool ok = db.open();
    QSqlQuery q(db);
    ok = ok && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS SorvaneMessengerConfig(config_name TEXT UNIQUE, config_value INTEGER)"));
    for (int i = 0; ok && i < 50; ++i)
        ok = q.exec(QStringLiteral("INSERT OR IGNORE INTO SorvaneMessengerConfig VALUES('k%1', %1)").arg(i)) &&
             q.exec(QStringLiteral("SELECT * FROM SorvaneMessengerConfig WHERE config_name = 'k%1'").arg(i));
    if (!checked.notice.isEmpty()) return 1;
    return ok ? 0 : 2;
}

// ---- code plugs ----

std::string random_name(std::mt19937& rng, const char* lead, int index) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = lead;
    const int extra = std::uniform_int_distribution<int>(0, 9)(rng);
    for (int i = 0; i < extra; ++i) name += letters[rng() % (sizeof letters - 1)];
    return name + "-" + std::to_string(index);
}

// The names a plug or station holds, and what names what.
struct names {
    std::set<std::string> channels;
    std::map<std::string, std::vector<std::string>> networks;
    std::vector<std::pair<std::string, std::string>> addresses;  // address, network
    std::map<std::string, std::string> nets;                     // name, network
};

std::string complete_plug(std::mt19937& rng) {
    std::ostringstream t;
    t << "[General]\nVersion=1.0\nDate=6 August 2019\nFormatVersion=1.0\n"
         "Created=10:00:00 Monday 01 Jan 2024\nComment=-- ADD COMMENT HERE --\n[Controls]\n";
    const char* controls[] = {"ALE LQA Decay", "ALE LQA Window", "ALE Retries", "Cfg LBT Mode",
                              "Cfg In Call Timeout", "Cfg CW ID Speed"};
    for (int i = 0; i < 6; ++i) t << "Control" << i + 1 << "=" << controls[i] << "," << rng() % 50 << "\n";
    t << "[Radio]\nRadioType=Icom IC-7300\nAlePttMethod=CAT\nPttSerialDevice=None\n"
         "CatSerialDevice=/dev/ttyUSB0\nCatSerialDeviceBaud=19200\nCatSerialDeviceBits=8\n"
         "CatSerialDeviceParity=0\nCatSerialDeviceStopbits=1\nCatSerialDeviceRtscts=1\n"
         "[Audio]\nAudioInputDevice=USB Audio\nAudioOutputDevice=USB Audio\nAudioInputLevel=25\n"
         "AudioOutputLevel=30\nOperatorAudioEnable=1\nOperatorAudioInputDevice=Mic\n"
         "OperatorAudioOutputDevice=Speaker\nOperatorAudioInputLevel=40\n"
         "OperatorAudioOutputLevel=50\nOperatorChannelAudio=1\n[Channels]\n";
    std::vector<std::string> channels;
    for (int i = 1; i <= 400; ++i) {
        channels.push_back(random_name(rng, "CH", i));
        const long hz = 2000000 + static_cast<long>(rng() % 28000) * 1000;
        t << "Channel" << i << "=" << channels.back() << "," << hz << "," << hz << "," << rng() % 2
          << ",1," << rng() % 2 << "\n";
    }
    t << "[Bands]\nBand1=40m,7000000,7300000,1,1\nBand2=20m,14000000,14350000,1,1\n[Networks]\n";
    std::vector<std::string> networks;
    for (int n = 1; n <= 8; ++n) {
        networks.push_back(random_name(rng, "NET", n));
        t << "Network" << n << "=" << networks.back() << ",1,6,3,60,0,SHARES,1,1,0\n";
    }
    int chan = 0;
    for (const std::string& n : networks) {
        t << "[" << n << " Channels]\n";
        // Some channels are in no network, some in two.
        for (int k = 0; k < 40; ++k)
            t << "Chan" << ++chan << "=" << channels[rng() % 300] << ",USB\n";
    }
    t << "[ALE Self Addresses]\n";
    for (int a = 1; a <= 4; ++a)
        t << "SelfAddr" << a << "=" << random_name(rng, "A", a) << "," << networks[rng() % 8] << "," << (a == 1) << "\n";
    t << "[ALE Nets]\n";
    std::vector<std::string> nets;
    for (int a = 1; a <= 4; ++a) {
        nets.push_back(random_name(rng, "GRP", a));
        t << "Net" << a << "=" << nets.back() << ",G" << a << "," << networks[rng() % 8] << ",1,1,0,\n";
    }
    for (const std::string& n : nets) {
        t << "[" << n << " Members]\n";
        for (int m = 1; m <= 3; ++m) t << "Memb" << m << "=" << random_name(rng, "M", m) << "\n";
    }
    t << "[Contacts]\n";
    for (int c = 1; c <= 20; ++c)
        t << "Contact" << c << "=" << random_name(rng, "OP", c) << ";T;0;" << networks[rng() % 8] << ";"
          << random_name(rng, "X", c) << "\n";
    t << "[Keys]\nKey1=SHARES Reporting,secret,\n[Reporting URLs]\nURL1=SHARES,https://example.invalid/r,\n"
         "[Location]\nCoordinates=47.123456,-122.654321\nGridsquare=CN87\n";
    return t.str();
}

// A station of its own: its networks scan its channels and a few of the
// plug's; its own addresses and ALE nets are on its networks.
names own_station(QdCodePlugLoader& plug) {
    names s;
    const QVariantList channels = plug.getChannelList();
    for (int i = 0; i < 30; ++i) s.channels.insert("OLD CH" + std::to_string(i));
    for (int i = 0; i + 12 <= channels.size() && i < 12 * 10; i += 12)
        s.channels.insert(channels[i + 1].toString().toStdString());
    std::vector<std::string> shared(s.channels.begin(), s.channels.end());
    for (int n = 0; n < 4; ++n) {
        auto& list = s.networks["OLD NET" + std::to_string(n)];
        for (int k = 0; k < 8; ++k) list.push_back(shared[(n * 7 + k * 3) % shared.size()]);
    }
    s.addresses = {{"OLD1", "OLD NET0"}, {"OLD2", "OLD NET1"}};
    s.nets = {{"OLD GRP", "OLD NET2"}};
    return s;
}

QVariantMap as_map(const names& s) {
    QVariantList channels, networks, network_channels, addresses, address_networks, nets, net_networks;
    for (const auto& c : s.channels) channels << QString::fromStdString(c);
    for (const auto& [n, list] : s.networks) {
        networks << QString::fromStdString(n);
        std::string joined;
        for (const auto& c : list) joined += (joined.empty() ? "" : ",") + c;
        network_channels << QString::fromStdString(joined);
    }
    for (const auto& [a, n] : s.addresses) {
        addresses << QString::fromStdString(a);
        address_networks << QString::fromStdString(n);
    }
    for (const auto& [n, net] : s.nets) {
        nets << QString::fromStdString(n);
        net_networks << QString::fromStdString(net);
    }
    return {{"channels", channels},         {"networks", networks},
            {"networkChannels", network_channels}, {"addresses", addresses},
            {"addressNetworks", address_networks}, {"nets", nets},
            {"netNetworks", net_networks}};
}

// The stores after the Code Plugs page applies the plug read last:
// channels and networks merged by name or replaced; ALE nets only with
// their members; overwritten own addresses keep those loaded again, on any
// network.
names applied(const names& before, QdCodePlugLoader& l, bool overwrite) {
    names after = before;
    if (l.loaded_channels()) {
        if (overwrite) after.channels.clear();
        const QVariantList list = l.getChannelList();
        for (int i = 0; i + 12 <= list.size(); i += 12) after.channels.insert(list[i + 1].toString().toStdString());
    }
    if (l.loaded_networks()) {
        if (overwrite) after.networks.clear();
        const QVariantList list = l.getNetworkList();
        for (int i = 0; i + 11 <= list.size(); i += 11) {
            std::vector<std::string> channels;
            for (const QString& c : list[i + 10].toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
                channels.push_back(c.toStdString());
            after.networks[list[i].toString().toStdString()] = channels;
        }
    }
    if (l.loaded_ale_nets() && l.loaded_ale_net_members()) {
        if (overwrite) after.nets.clear();
        const QVariantList list = l.getAleNetList();
        for (int i = 0; i + 6 <= list.size(); i += 6)
            after.nets[list[i].toString().toStdString()] = list[i + 2].toString().toStdString();
    }
    if (l.loaded_ale_self_addrs()) {
        const QVariantList list = l.getSelfAddressList();
        std::set<std::string> loaded;
        for (int i = 0; i + 3 <= list.size(); i += 3) loaded.insert(list[i].toString().toUpper().toStdString());
        if (overwrite)
            std::erase_if(after.addresses, [&](const auto& a) {
                return !loaded.count(QString::fromStdString(a.first).toUpper().toStdString());
            });
        for (int i = 0; i + 3 <= list.size(); i += 3)
            after.addresses.emplace_back(list[i].toString().toUpper().toStdString(),
                                         list[i + 1].toString().toStdString());
    }
    return after;
}

std::set<std::string> dangling(const names& s) {
    std::set<std::string> out;
    for (const auto& [n, list] : s.networks)
        for (const auto& c : list)
            if (!s.channels.count(c)) out.insert("network " + n + " -> channel " + c);
    for (const auto& [a, n] : s.addresses)
        if (!s.networks.count(n)) out.insert("address " + a + " -> network " + n);
    for (const auto& [net, n] : s.nets)
        if (!s.networks.count(n)) out.insert("ALE net " + net + " -> network " + n);
    return out;
}

// Everything the loader offers the pages after a read.
std::string fingerprint(QdCodePlugLoader& l) {
    std::string out;
    const QMetaObject* meta = l.metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.parameterCount() != 0 || m.name() == "get_errorString" ||
            !(m.name().startsWith("get") || m.name().startsWith("loaded_")))
            continue;
        QVariant value(QMetaType::type(m.typeName()), nullptr);
        QGenericReturnArgument ret(m.typeName(), value.data());
        m.invoke(&l, Qt::DirectConnection, ret);
        out += m.name().toStdString() + "=" + value.toString().toStdString();
        if (value.canConvert<QVariantList>())
            for (const QVariant& v : value.toList()) out += v.toString().toStdString() + "|";
        out += "\n";
    }
    return out;
}

// The kind of a refusal's reason, for the count.
std::string reason_kind(const std::string& why, const std::string& path) {
    const auto ends = [](const std::string& text, const char* end) {
        return text.size() >= std::strlen(end) && text.compare(text.size() - std::strlen(end), std::string::npos, end) == 0;
    };
    // The INI reader's errors name the file first.
    if (why.rfind(path, 0) == 0) return "a line that does not parse";
    if (why.rfind("Not loaded: after this load", 0) == 0) return "names it would break";
    if (why.rfind("No such node", 0) == 0) return "a General value missing";
    if (why.rfind("failed to parse", 0) == 0) return "a value that does not parse";
    std::string kind = why.substr(0, why.find_first_of(":("));
    if (ends(kind, " Channels")) kind = "a network's channels";
    if (ends(kind, " Members")) kind = "an ALE net's members";
    return kind;
}

struct plug_counts {
    int cases = 0;
    int refused = 0;                 // refused with a reason
    int refused_names = 0;           // of those: a name it would break
    int loaded_told = 0;             // loaded, the success names what it lacked
    int loaded_unchanged = 0;        // loaded, the damage changed nothing the pages read
    int loaded_not_told = 0;         // loaded, damage not told
    int broken_names_left = 0;       // applied leaving a name pointing at nothing
    std::map<std::string, int> reasons;
    std::vector<std::string> not_told_examples;
};

void print_plug_counts(const char* what, const plug_counts& c) {
    std::printf("  %-34s %5d loads: refused %5d (%d for names), loaded and lack named %4d, "
                "loaded unchanged %3d, loaded damage untold %3d, names left pointing at nothing %d\n",
                what, c.cases, c.refused, c.refused_names, c.loaded_told, c.loaded_unchanged,
                c.loaded_not_told, c.broken_names_left);
    for (const auto& e : c.not_told_examples) std::printf("      untold: %s\n", e.c_str());
}

// The plug's lines, each with its line end (the plug ends with one).
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line + "\n");
    return out;
}

void run_plugs(std::mt19937& rng, int trials, const QString& dir) {
    const std::string plug = complete_plug(rng);
    const QString path = dir + QStringLiteral("/plug.qdp");
    const auto write = [&](const std::string& text) {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text.data(), static_cast<qint64>(text.size()));
    };
    std::ostringstream quiet;
    std::streambuf* out = std::cout.rdbuf(quiet.rdbuf());
    std::streambuf* err = std::cerr.rdbuf(quiet.rdbuf());

    write(plug);
    QdCodePlugLoader original;
    original.loadCodePlugFile(QUrl::fromLocalFile(path).toString());
    const std::string whole = fingerprint(original);
    const QStringList lacked_whole = original.lackedParts();
    const names station = own_station(original);
    const QVariantMap station_map = as_map(station);
    const std::set<std::string> dangling_before = dangling(station);

    const auto check = [&](plug_counts& c, const std::string& text, const std::string& what) {
        write(text);
        for (const bool overwrite : {false, true}) {
            ++c.cases;
            QdCodePlugLoader l;
            std::string why;
            if (read_plug(l, path, station_map, overwrite, why) != 0) {
                ++c.refused;
                if (why.rfind("Not loaded: after this load", 0) == 0) ++c.refused_names;
                ++c.reasons[reason_kind(why, path.toStdString())];
                continue;
            }
            std::set<std::string> left = dangling(applied(station, l, overwrite));
            for (const auto& d : dangling_before) left.erase(d);
            if (!left.empty()) ++c.broken_names_left;
            if (fingerprint(l) == whole)
                ++c.loaded_unchanged;
            else if (l.lackedParts().size() > lacked_whole.size())
                ++c.loaded_told;
            else {
                ++c.loaded_not_told;
                if (c.not_told_examples.size() < 3 && !overwrite) {
                    std::string example = what;
                    std::erase(example, '\n');
                    c.not_told_examples.push_back(example);
                }
            }
        }
    };

    plug_counts cuts, sections, deletions, emptied;
    for (std::size_t cut = 500; cut < plug.size(); cut += 500)
        check(cuts, plug.substr(0, cut), "cut at " + std::to_string(cut));

    const std::vector<std::string> lines = lines_of(plug);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i][0] != '[') continue;
        std::string text;
        std::size_t j = 0;
        for (; j < i; ++j) text += lines[j];
        for (j = i + 1; j < lines.size() && lines[j][0] != '['; ++j) {
        }
        for (; j < lines.size(); ++j) text += lines[j];
        check(sections, text, "section " + lines[i]);
    }

    for (int t = 0; t < trials; ++t) {
        std::set<std::size_t> gone;
        const int count = std::uniform_int_distribution<int>(1, 10)(rng);
        while (static_cast<int>(gone.size()) < count) gone.insert(rng() % lines.size());
        std::string text, what = "deleted:";
        for (std::size_t j = 0; j < lines.size(); ++j)
            if (gone.count(j))
                what += " " + lines[j].substr(0, lines[j].size() - 1);
            else
                text += lines[j];
        check(deletions, text, what);
    }

    // Every name field: the value's first field (a channel, network, own
    // address, ALE net, band, contact or a network's channel), and the
    // network an own address or ALE net is on. (A net's member is an
    // address of another station, which may be empty.)
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        std::vector<std::pair<std::size_t, std::size_t>> fields;  // from, to
        const char sep = key.rfind("Contact", 0) == 0 ? ';' : ',';
        const std::size_t first_end = line.find_first_of(std::string(1, sep) + "\n", eq + 1);
        const bool named = key.rfind("Channel", 0) == 0 || key.rfind("Network", 0) == 0 ||
                           key.rfind("Chan", 0) == 0 || key.rfind("SelfAddr", 0) == 0 ||
                           key.rfind("Net", 0) == 0 || key.rfind("Band", 0) == 0 ||
                           key.rfind("Contact", 0) == 0;
        if (!named) continue;
        fields.emplace_back(eq + 1, first_end);
        if (key.rfind("SelfAddr", 0) == 0) {
            const std::size_t b = line.find(',', eq + 1) + 1;
            fields.emplace_back(b, line.find(',', b));
        } else if (key.rfind("Net", 0) == 0 && key.rfind("Network", 0) != 0) {
            std::size_t b = line.find(',', eq + 1) + 1;
            b = line.find(',', b) + 1;
            fields.emplace_back(b, line.find(',', b));
        }
        for (const auto& [from, to] : fields) {
            std::string text;
            for (std::size_t j = 0; j < lines.size(); ++j)
                text += j == i ? line.substr(0, from) + line.substr(to) : lines[j];
            check(emptied, text, "emptied in " + line.substr(0, line.size() - 1));
        }
    }
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);

    std::printf("code plugs (%zu bytes, %zu lines; each as a Merge and as an Overwrite):\n",
                plug.size(), lines.size());
    print_plug_counts("cut every 500 bytes", cuts);
    print_plug_counts("each section removed", sections);
    print_plug_counts("1-10 random lines deleted", deletions);
    print_plug_counts("each name emptied", emptied);
    std::map<std::string, int> reasons;
    for (const plug_counts* c : {&cuts, &sections, &deletions, &emptied})
        for (const auto& [r, n] : c->reasons) reasons[r] += n;
    std::printf("  reasons given:");
    for (const auto& [r, n] : reasons) std::printf(" [%s] %d;", r.c_str(), n);
    std::printf("\n");
}

// ---- store files ----

enum class store_kind { engine, window, settings };

struct store_file_case {
    const char* name;  // the file in the template folder
    store_kind kind;
};

const store_file_case store_files[] = {
    {"db/settings.db", store_kind::engine}, {"db/lqa.db", store_kind::engine},
    {"db/address.db", store_kind::engine},  {"db/caps.db", store_kind::engine},
    {"db/channel.db", store_kind::engine},  {"db/network.db", store_kind::engine},
    {"db/alenet.db", store_kind::engine},   {"ui/_1_7ulmar_1_1.sqlite3", store_kind::window},
    {"ui/config.sqlite", store_kind::settings},
};

// Every table's rows of a file, or "" when SQLite cannot read it whole.
std::string table_dump(const std::string& file) {
    sqlite3* db = nullptr;
    std::string out;
    bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    std::vector<std::string> tables;
    sqlite3_stmt* s = nullptr;
    if (ok && sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1, &s, nullptr) == SQLITE_OK) {
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
            tables.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        ok = rc == SQLITE_DONE;
    } else {
        ok = false;
    }
    sqlite3_finalize(s);
    for (const std::string& t : tables) {
        if (!ok) break;
        s = nullptr;
        ok = sqlite3_prepare_v2(db, ("SELECT * FROM \"" + t + "\"").c_str(), -1, &s, nullptr) == SQLITE_OK;
        int rc = SQLITE_DONE;
        while (ok && (rc = sqlite3_step(s)) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const auto* v = sqlite3_column_text(s, c);
                out += v ? reinterpret_cast<const char*>(v) : "~";
                out += '|';
            }
        ok = ok && rc == SQLITE_DONE;
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return ok ? out + "." : "";
}

// The template folder: every store with rows (made in a child process, so
// that no Qt application or engine thread outlives it here).
bool make_template(const std::string& root) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int argc = 1;
        char name[] = "bench";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        fs::create_directories(root + "/db");
        fs::create_directories(root + "/ui");
        {
            database db(root + "/db");
            for (int i = 0; i < 150; ++i) {
                const std::string n = std::to_string(i);
                db.modSetting("key" + n, std::string(30, 'v'));
                db.newRecord("ADDR" + n, "CH" + n, 7e6 + i, 10, 20, "local");
                db.newAddress("A" + n, "NET", 0);
                db.newCaps("ADDR" + n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 1000);
                db.newChannel("CH" + n, 7e6 + i, "USB", 1, true, true, true, false);
                db.newNetwork("NET" + n, 1000, 6, 0, 0, "NONE", true, true, false, "CH1,CH2");
                db.newNet("GRP" + n, "G" + n, "NET", 1, 1, "A,B");
            }
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
            db.setDatabaseName(QString::fromStdString(root + "/ui/_1_7ulmar_1_1.sqlite3"));
            db.open();
            SqlContactModel contacts;
            SqlBandModel bands;
            SqlAllActivityModel activity;
            for (int i = 0; i < 150; ++i)
                contacts.newContact(QStringLiteral("K%1").arg(i), "NET A", "", 0, 0, 0, 0,
                                    QStringLiteral("Op %1").arg(i), "--", "--", "--", "--", "--",
                                    "--", "--", "--", "--", "--", false);
            QSqlDatabase config = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("c"));
            config.setDatabaseName(QString::fromStdString(root + "/ui/config.sqlite"));
            config.open();
            QSqlQuery q(config);
            q.exec(QStringLiteral("CREATE TABLE SorvaneMessengerConfig(config_name TEXT UNIQUE, config_value INTEGER)"));
            for (int i = 0; i < 300; ++i)
                q.exec(QStringLiteral("INSERT INTO SorvaneMessengerConfig VALUES('key%1', '%2')")
                           .arg(i)
                           .arg(QString(20, QLatin1Char('x'))));
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct store_counts {
    int cases = 0;
    int told = 0;              // set aside and told
    int cannot_start_told = 0; // the start cannot go on: told in a window
    int fallback_told = 0;     // the window ran on its defaults and said so
    int unchanged = 0;         // the damage hit bytes no table holds
    int values_changed = 0;    // the file reads whole; held values changed (no damage SQLite sees)
    int missed = 0;            // not readable, nothing told
    int crashed = 0;
    int silent_exits = 0;
};

void run_stores(std::mt19937& rng, int trials, const std::string& root) {
    const std::string base = root + "/template";
    if (!make_template(base)) {
        std::printf("stores: the template could not be made\n");
        return;
    }
    std::printf("store files (%d of each damage per file, each started in a child process):\n", trials);
    for (const store_file_case& f : store_files) {
        store_counts c;
        const std::string template_file = base + "/" + f.name;
        const std::string original = table_dump(template_file);
        for (int d = 0; d < 3; ++d) {
            for (int t = 0; t < trials; ++t) {
                ++c.cases;
                const std::string dir = root + "/trial";
                fs::remove_all(dir);
                fs::copy(base, dir, fs::copy_options::recursive);
                const std::string file = dir + "/" + f.name;
                std::string bytes;
                {
                    std::ifstream in(file, std::ios::binary);
                    bytes.assign(std::istreambuf_iterator<char>(in), {});
                }
                const std::size_t size = bytes.size();
                if (d == 0) {
                    bytes.resize(1 + rng() % (size - 1));
                } else if (d == 1) {
                    const std::size_t from = rng() % size;
                    const std::size_t length = 1 + rng() % (size - from);
                    for (std::size_t i = from; i < from + length; ++i) bytes[i] = static_cast<char>(rng());
                } else {
                    const std::size_t from = rng() % (size - 64);
                    for (std::size_t i = from; i < from + 64; ++i) bytes[i] = static_cast<char>(~bytes[i]);
                }
                std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
                const std::string damaged_dump = table_dump(file);

                const pid_t pid = ::fork();
                if (pid == 0) {
                    ::close(1);
                    ::close(2);
                    int argc = 1;
                    char name[] = "bench";
                    char* argv[] = {name, nullptr};
                    QCoreApplication app(argc, argv);
                    int told = 0;
                    if (f.kind == store_kind::engine)
                        told = start_engine_stores(dir + "/db");
                    else if (f.kind == store_kind::window)
                        told = start_window_store(QString::fromStdString(file));
                    else
                        told = start_settings_store(QString::fromStdString(file));
                    ::_exit(told < 0 ? 3 : told == 2 ? 4 : told > 0 ? 0 : 1);
                }
                int status = 0;
                ::waitpid(pid, &status, 0);
                if (WIFSIGNALED(status)) {
                    ++c.crashed;
                } else if (WEXITSTATUS(status) == 0) {
                    ++c.told;
                } else if (WEXITSTATUS(status) == 3) {
                    ++c.cannot_start_told;
                } else if (WEXITSTATUS(status) == 4) {
                    ++c.fallback_told;
                } else if (WEXITSTATUS(status) == 1) {
                    if (damaged_dump == original)
                        ++c.unchanged;
                    else if (!damaged_dump.empty())
                        ++c.values_changed;
                    else
                        ++c.missed;
                } else {
                    ++c.silent_exits;
                }
            }
        }
        std::printf("  %-26s %4d starts: set aside and told %4d, cannot start (told in a window) %d, "
                    "defaults and told %d, untouched rows %3d, values changed in place %3d, "
                    "damage missed %d, crashes %d, silent exits %d\n",
                    f.name, c.cases, c.told, c.cannot_start_told, c.fallback_told, c.unchanged,
                    c.values_changed, c.missed, c.crashed, c.silent_exits);
    }
}

// ---- what the check costs at start ----

// The engine's stores opened (the time the program's start waits for them)
// with an LQA history of `rows` rows, a week of them: median of five opens
// after one that builds the index. Other stores as a station has them.
void time_start(const std::string& root, std::mt19937& rng) {
    std::printf("engine stores opened at start (median of 5; the LQA history as below):\n");
    for (const int rows : {0, 100000, 1000000}) {
        const std::string dir = root + "/start" + std::to_string(rows);
        fs::create_directories(dir);
        sqlite3* db = nullptr;
        sqlite3_open((dir + "/lqa.db").c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
                     "CREATE TABLE IF NOT EXISTS LQA (timestamp INTEGER,address TEXT NOT NULL,name "
                     "TEXT NOT NULL,frequency INTEGER,ber INTEGER,sinad INTEGER,source_addr TEXT NOT "
                     "NULL);",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO LQA VALUES (?1,?2,?3,?4,?5,?6,'local')", -1, &insert, nullptr);
        const std::int64_t week_ms = 7LL * 24 * 3600 * 1000;
        for (int i = 0; i < rows; ++i) {
            sqlite3_bind_int64(insert, 1, 1700000000000LL + static_cast<std::int64_t>(rng() % week_ms));
            sqlite3_bind_text(insert, 2, ("STN" + std::to_string(rng() % 500)).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, ("CH" + std::to_string(rng() % 40)).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 4, 2000000 + (rng() % 40) * 700000);
            sqlite3_bind_int(insert, 5, static_cast<int>(rng() % 31));
            sqlite3_bind_int(insert, 6, static_cast<int>(rng() % 31));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        std::vector<double> ms;
        for (int run = 0; run < 6; ++run) {
            const auto t0 = std::chrono::steady_clock::now();
            { database stores(dir); }
            if (run > 0)
                ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("  %8d LQA rows (%6.1f MB): %8.1f ms\n", rows,
                    static_cast<double>(fs::file_size(dir + "/lqa.db")) / 1e6, ms[ms.size() / 2]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    unsigned seed = std::random_device{}();
    int trials = 1000, store_trials = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seed") seed = static_cast<unsigned>(std::stoul(argv[i + 1]));
        else if (option == "--trials") trials = std::stoi(argv[i + 1]);
        else if (option == "--store-trials") store_trials = std::stoi(argv[i + 1]);
    }
    std::printf("seed %u\n", seed);
    std::fflush(stdout);
    std::mt19937 rng(seed);
    QTemporaryDir temporary;
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            QCoreApplication app(argc, argv);
            // The loader's own notes on Qt's debug output.
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
            run_plugs(rng, trials, temporary.path());
            std::fflush(stdout);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::printf("code plugs: the run ended abnormally (status %d)\n", status);
    }
    rng.discard(1000);
    run_stores(rng, store_trials, temporary.path().toStdString());
    time_start(temporary.path().toStdString(), rng);
    return 0;
}
