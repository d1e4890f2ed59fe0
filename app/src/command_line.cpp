// The command line, the data locations and the engine's option map.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/shell.h"

namespace shell {

namespace {

// Compares only the option's own length, so longer words match too: "-help" counts as "-h" and
// "-port" as "-p".
bool begins_with(const char* argument, const char* option) {
    return std::strncmp(argument, option, std::strlen(option)) == 0;
}

}  // namespace

// Walks the arguments once from index 1, past the program name. Arguments that match no option are
// skipped in silence, and when an option is repeated the later one wins. Help ends the walk at
// once: options before it stay set in the result, those after it are not looked at.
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
                // The increment consumes the value, so it is not examined as an option: "-p -s"
                // loads a profile named "-s".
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
                // With "-s 8000" the port becomes "8000", and the next turn skips that text
                // because it matches no option. With "-s -6" the port becomes "-6" and the next
                // turn also sets the IPv6 flag. As the last argument "-s" changes nothing.
                cl.server_port = argv[i + 1];
                err << "pelorix server port arg: " << argv[i + 1] << std::endl;
            }
            continue;
        }
        if (begins_with(arg, "-6")) {
            cl.server_ipv6 = true;
            // The option takes no value; the argument after it is only echoed here and is still
            // parsed on its own in the next turn.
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

// The result must start with a slash: it is appended to an absolute path, and
// make_private_directory() puts a "." before it. The profile is joined without a separator, so
// profile "x" ends the path in "/db_1_7x" and an empty profile in "/db_1_7".
QString engine_db_relative(const QString& profile) {
    return QStringLiteral("/") + vendor_id + QStringLiteral("/db_1_7") + profile;
}

QString engine_db_directory(const QString& data_root, const QString& profile) {
    return QDir(data_root).absolutePath() + engine_db_relative(profile);
}

// The profile sits inside the file name, not in a folder of its own: profile "x" gives
// "/_1_7xulmar_1_1.sqlite3" below the given folder.
QString ui_database_file(const QString& app_data_folder, const QString& profile) {
    return app_data_folder + QStringLiteral("/_1_7") + profile + QStringLiteral("ulmar_1_1.sqlite3");
}

QString organisation_name(const QString& profile) { return vendor_id + profile; }

// Returns an empty string when the directory can be written to, otherwise a reason fit to show to
// the user. Callers test the result with isEmpty().
QString writable_directory_problem(const QString& directory) {
    const QFileInfo info(directory);
    if (!info.isDir()) return QStringLiteral("it is not a directory");
    // A file made and removed again: the only test that also sees read-only
    // mounts, access lists and full disks, whoever the user is.
    const QByteArray probe = QFile::encodeName(directory + QStringLiteral("/.write-test-XXXXXX"));
    // mkstemp() replaces the X characters in place, so it needs a writable copy; the extra byte
    // brings along the terminating NUL.
    std::vector<char> name(probe.constData(), probe.constData() + probe.size() + 1);
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    ::unlink(name.data());
    return {};
}

// Creates root + relative with its parents, restricts it to its owner and checks that it can be
// written to. An empty result means success, any other text says which step failed. A directory
// that already exists is accepted and goes through the same checks.
QString make_private_directory(const QString& root, const QString& relative) {
    QDir base(root);
    const QString directory = base.absolutePath() + relative;
    if (!base.mkpath(QStringLiteral(".") + relative)) {
        // mkpath says nothing of why: the nearest existing folder above
        // tells whether it was its permissions or a file in the way.
        QFileInfo above(directory);
        // Climbs one parent at a time. If only "/a" exists of "/a/b/c", it stops at "/a"; the
        // second condition ends the climb at the root, which is its own parent.
        while (!above.exists() && above.absolutePath() != above.absoluteFilePath())
            above = QFileInfo(above.absolutePath());
        return above.isDir() ? QStringLiteral("cannot create it in ") + above.absoluteFilePath() +
                                   QStringLiteral(": ") + writable_directory_problem(above.absoluteFilePath())
                             : QStringLiteral("cannot create it: ") + above.absoluteFilePath() +
                                   QStringLiteral(" is not a directory");
    }
    // The engine keeps secrets in its settings: owner only. A folder that is
    // already so is left alone (some file systems refuse every chmod).
    const QFileDevice::Permissions owner_only =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions now = QFile::permissions(directory);
    // Qt also reports permission bits for the current user, so the value is masked to owner, group
    // and others before comparing. Mode 0700 then equals owner_only and is left alone, while 0755
    // has extra bits and is changed.
    if ((now & (owner_only | others)) != owner_only && !QFile::setPermissions(directory, owner_only))
        return QStringLiteral("cannot make it private to its owner");
    // Probed last, so the answer holds for the permissions as they now stand.
    return writable_directory_problem(directory);
}

// The database path and the two server entries are present in every map, even when "-s" was not
// given. The IPv6 key is added only when asked for, so its absence means off.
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
    // The bound is in device pixels: 512 by 341 at ratio 1, 1024 by 682 at ratio 2. At ratio 1.5
    // the height of 511.5 rounds to 512. The picture keeps its shape inside it, so a square one at
    // ratio 1 becomes 341 by 341.
    const QSize bound(static_cast<int>(std::lround(512 * ratio)),
                      static_cast<int>(std::lround(341 * ratio)));
    QPixmap scaled = picture.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Marks the pixels as high-density ones. Without it a picture scaled for ratio 2 would be laid
    // out at twice the intended size.
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

}  // namespace shell
