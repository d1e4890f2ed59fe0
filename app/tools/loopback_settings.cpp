// ulmar_loopback_settings [-p <profile>]
//
// Stores, for a profile whose engine has not yet got them, a free loopback
// port pair for the modem data server and a free loopback UDP destination
// for its announcement, so that a started program sends nothing beyond
// this machine and two started programs do not collide. Settings already
// stored are left as they are. The start script runs it before the program.

#include <QStandardPaths>
#include <QString>

#include <cstring>
#include <iostream>
#include <string>

#include "app/shell.h"
#include "net/loopback_ports.h"

namespace {

const char* const usage =
    "usage: ulmar_loopback_settings [-p <profile>]\n"
    "Stores a free loopback port pair for the modem data server and a free\n"
    "loopback destination for its announcement in the profile's engine\n"
    "settings (the default profile without -p), unless the profile has them.\n";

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

    const int server_port = net::free_loopback_port_pair();
    const int advert_port = net::free_loopback_udp_port();
    if (server_port == 0 || advert_port == 0) {
        std::cerr << "no free loopback port found" << std::endl;
        return 1;
    }
    const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!shell::store_engine_settings(
            root, profile,
            {{"modemServerMsDmtAdvertDest", "127.0.0.1:" + std::to_string(advert_port)},
             {"nossModemServerPort", std::to_string(server_port)}},
            false)) {
        std::cerr << "cannot store the settings below " << root.toStdString() << std::endl;
        return 1;
    }
    return 0;
}
