// ulmar_loopback_settings [-p <profile>]
//
// Stores, for a profile whose engine has not yet got them, a free loopback
// port pair for the modem data server and a free loopback UDP destination
// for its announcement, so that a started program sends nothing beyond
// this machine and two started programs do not collide. The start script
// runs it before the program.
//
// The ports lie outside the kernel's ephemeral range: a port inside it can
// be taken, while the program is down, by any local client as the source
// port of an outgoing connection, and the data server then cannot listen
// on it until that connection ends. The search starts at each setting's own
// default (63023 for the data server, 5000 for the announcement) and takes
// the first free port; a pair another profile holds, or one handed out in
// the last minutes and not yet listened on, is not free.
//
// Settings already stored are kept, except the ephemeral ports earlier
// versions of this tool chose themselves, which are moved: the tool's mark
// is an announcement to 127.0.0.1 on an ephemeral port, which no page
// offers. A data server port inside the range without that mark is the
// operator's and is kept, with a warning.

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/shell.h"
#include "net/loopback_ports.h"

namespace {

namespace fs = std::filesystem;

const char* const usage =
    "usage: ulmar_loopback_settings [-p <profile>]\n"
    "Stores a free loopback port pair for the modem data server and a free\n"
    "loopback destination for its announcement in the profile's engine\n"
    "settings (the default profile without -p), unless the profile has them.\n";

const char* const port_setting = "nossModemServerPort";
const char* const advert_setting = "modemServerMsDmtAdvertDest";
constexpr int port_default = 63023;
constexpr int advert_port_default = 5000;
const std::string loopback_prefix = "127.0.0.1:";

std::optional<int> port_number(const std::string& text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

// A stored setting of the engine store in `db_directory`, read without
// changing the store (its program may be running).
std::optional<std::string> stored_setting(const QString& db_directory, const char* name) {
    const std::string path = (db_directory + QStringLiteral("/settings.db")).toStdString();
    if (!fs::exists(path)) return std::nullopt;
    sqlite3* db = nullptr;
    std::optional<std::string> value;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* find = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT config_value FROM SETTINGS WHERE config_name = ?1;",
                               -1, &find, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(find, 1, name, -1, SQLITE_STATIC) == SQLITE_OK &&
            sqlite3_step(find) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(find, 0));
            value = text ? text : "";
        }
        sqlite3_finalize(find);
    }
    sqlite3_close(db);
    return value;
}

// The data server ports the other profiles below `root` hold.
std::set<int> ports_of_other_profiles(const QString& root, const QString& profile) {
    std::set<int> ports;
    const QFileInfo own(shell::engine_db_directory(root, profile));
    const QString prefix = QFileInfo(shell::engine_db_directory(root, QString())).fileName();
    for (const QFileInfo& entry :
         own.dir().entryInfoList({prefix + QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.fileName() == own.fileName()) continue;
        const auto stored = stored_setting(entry.absoluteFilePath(), port_setting);
        if (const auto port = stored ? port_number(*stored) : std::nullopt) {
            ports.insert(*port);
            ports.insert(*port + 1);
        }
    }
    return ports;
}

// Ports handed out in the last minutes. Until its program listens, a
// profile's pair is free to bind, so a second profile set up meanwhile
// (the air test's two stations, each with data folders of its own) would
// get the same pair without this record. One file per port in a folder of
// this user's below the system's temporary folder.
class recent_choices {
public:
    recent_choices() {
        folder_ = fs::temp_directory_path(error_) / ("ulmar_port_claims_" + std::to_string(::getuid()));
        if (error_) return;
        ::mkdir(folder_.c_str(), 0700);
        struct stat info{};
        // Only a folder of this user's own: another user's could fake claims
        // or watch them.
        usable_ = ::lstat(folder_.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
                  info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
    }

    bool taken(int port) const {
        if (!usable_) return false;
        std::error_code error;
        const auto written = fs::last_write_time(folder_ / std::to_string(port), error);
        return !error && fs::file_time_type::clock::now() - written < lifetime;
    }

    void add(int port) const {
        if (!usable_) return;
        const fs::path file = folder_ / std::to_string(port);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return;
        ::futimens(fd, nullptr);
        ::close(fd);
    }

private:
    static constexpr auto lifetime = std::chrono::minutes(10);
    std::error_code error_;
    fs::path folder_;
    bool usable_ = false;
};

std::string range_text(net::port_range range) {
    return std::to_string(range.low) + "-" + std::to_string(range.high);
}

}  // namespace

int main(int argc, char** argv) {
    QString profile;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::cout << usage;
            return 0;
        }
        if (std::strcmp(argv[i], "-p") == 0 && i + 1 < argc) {
            profile = QString::fromUtf8(argv[++i]);
            continue;
        }
        std::cerr << (std::strcmp(argv[i], "-p") == 0 ? std::string("-p needs a profile name")
                                                       : "unknown argument: " + std::string(argv[i]))
                  << "\n"
                  << usage;
        return 2;
    }

    net::port_range ephemeral = net::default_ephemeral_range;
    if (const auto range = net::read_ephemeral_range()) {
        ephemeral = *range;
    } else {
        std::cerr << "cannot read the kernel's ephemeral port range from "
                  << net::ephemeral_range_file << "; taking " << range_text(ephemeral) << std::endl;
    }

    const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString db_directory = shell::engine_db_directory(root, profile);
    const auto stored_port = stored_setting(db_directory, port_setting);
    const auto stored_advert = stored_setting(db_directory, advert_setting);

    std::optional<int> stored_advert_port;
    if (stored_advert && stored_advert->rfind(loopback_prefix, 0) == 0)
        stored_advert_port = port_number(stored_advert->substr(loopback_prefix.size()));
    const bool chosen_here_before = stored_advert_port && ephemeral.contains(*stored_advert_port);

    std::vector<std::pair<std::string, std::string>> settings;

    const auto old_port = stored_port ? port_number(*stored_port) : std::nullopt;
    const bool port_in_range =
        old_port && (ephemeral.contains(*old_port) || ephemeral.contains(*old_port + 1));
    if (!stored_port || (port_in_range && chosen_here_before)) {
        const recent_choices recent;
        const std::set<int> others = ports_of_other_profiles(root, profile);
        const int port = net::free_stable_port_pair(ephemeral, port_default, [&](int p) {
            return others.count(p) != 0 || recent.taken(p);
        });
        if (port == 0) {
            std::cerr << "no free loopback port pair outside the kernel's ephemeral range "
                      << range_text(ephemeral) << std::endl;
            return 1;
        }
        recent.add(port);
        recent.add(port + 1);
        settings.emplace_back(port_setting, std::to_string(port));
        if (old_port) {
            std::cout << "modem data server ports moved from " << *old_port << "/" << *old_port + 1
                      << " to " << port << "/" << port + 1 << ": the old ones lie in the kernel's "
                      << "ephemeral range " << range_text(ephemeral) << std::endl;
        }
    } else if (port_in_range) {
        std::cerr << port_setting << " " << *old_port << " is kept as set, though " << *old_port
                  << "/" << *old_port + 1 << " lie in the kernel's ephemeral range "
                  << range_text(ephemeral)
                  << ", where an outgoing connection can take them while the program is down"
                  << std::endl;
    }

    if (!stored_advert || chosen_here_before) {
        const int advert_port = net::free_stable_udp_port(ephemeral, advert_port_default);
        if (advert_port == 0) {
            std::cerr << "no free loopback UDP port outside the kernel's ephemeral range "
                      << range_text(ephemeral) << std::endl;
            return 1;
        }
        settings.emplace_back(advert_setting, loopback_prefix + std::to_string(advert_port));
    }

    if (!settings.empty() && !shell::store_engine_settings(root, profile, settings, true)) {
        std::cerr << "cannot store the settings below " << root.toStdString() << std::endl;
        return 1;
    }
    return 0;
}
