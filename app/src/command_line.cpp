// The command line, the data locations and the engine's option map.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <cmath>
#include <cstring>

#include "app/shell.h"

namespace shell {

namespace {

bool begins_with(const char* argument, const char* option) {
    return std::strncmp(argument, option, std::strlen(option)) == 0;
}

}  // namespace

command_line parse_command_line(int argc, const char* const* argv, std::ostream& err) {
    command_line cl;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (begins_with(arg, "-h")) {
            cl.help = true;
            return cl;
        }
        if (begins_with(arg, "-p")) {
            // "-p" as the last argument leaves the profile empty.
            cl.profile.clear();
            if (i + 1 < argc) {
                cl.profile = QString::fromUtf8(argv[++i]);
                err << "profile arg: " << argv[i] << std::endl;
            }
            continue;
        }
        if (begins_with(arg, "-fullscreen")) {
            cl.fullscreen = true;
            err << "fullscreen arg" << std::endl;
            continue;
        }
        if (begins_with(arg, "-s")) {
            // The value is not consumed: it is examined as the next argument.
            if (i + 1 < argc) {
                cl.server_enable = "1";
                cl.server_port = argv[i + 1];
                err << "pelorix server port arg: " << argv[i + 1] << std::endl;
            }
            continue;
        }
        if (begins_with(arg, "-6")) {
            cl.server_ipv6 = true;
            err << "pelorix server ipv6 arg: " << (i + 1 < argc ? argv[i + 1] : "") << std::endl;
            continue;
        }
    }
    return cl;
}

std::string usage_text(const std::string& program) {
    return "usage: " + program + " -h                                (help)\n" + "       " +
           program + " -p <profile string>               (load profile)\n" + "       " +
           program + " -s <pelorix server port>       (enable pelorix server on port)\n";
}

QString engine_db_relative(const QString& profile) {
    return QStringLiteral("/") + vendor_id + QStringLiteral("/db_1_7") + profile;
}

QString engine_db_directory(const QString& data_root, const QString& profile) {
    return QDir(data_root).absolutePath() + engine_db_relative(profile);
}

QString ui_database_file(const QString& app_data_folder, const QString& profile) {
    return app_data_folder + QStringLiteral("/_1_7") + profile + QStringLiteral("ulmar_1_1.sqlite3");
}

QString organisation_name(const QString& profile) { return vendor_id + profile; }

bool make_private_directory(const QString& root, const QString& relative) {
    QDir base(root);
    if (!base.mkpath(QStringLiteral(".") + relative)) return false;
    // The engine keeps secrets in its settings: owner only.
    return QFile::setPermissions(base.absolutePath() + relative,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ExeOwner);
}

std::map<std::string, std::string> engine_options(const command_line& cl,
                                                  const QString& db_directory) {
    std::map<std::string, std::string> options{
        {"db_path", db_directory.toUtf8().toStdString()},
        {"pelorix_server_enable", cl.server_enable},
        {"pelorix_server_port", cl.server_port},
    };
    if (cl.server_ipv6) options["pelorix_server_ipv6"] = "1";
    return options;
}

QPixmap scaled_splash(const QPixmap& picture, qreal ratio) {
    const QSize bound(static_cast<int>(std::lround(512 * ratio)),
                      static_cast<int>(std::lround(341 * ratio)));
    QPixmap scaled = picture.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

}  // namespace shell
