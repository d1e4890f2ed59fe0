// The window's own stores at start: a damaged file moved aside, kept, and
// what the operator is told of it.

#include "app/shell.h"

#include "bus/clock.h"
#include "database/store_file.h"

namespace shell {

namespace {

// How to get back what the store held with the program ended: sqlite3's
// recovery into a new file put in the fresh store's place.
QString repair_words(const QString& moved_to, const QString& file) {
    return QStringLiteral("end the program, repair the kept file with sqlite3 (sqlite3 \"%1\" "
                          ".recover | sqlite3 \"%2.recovered\"), check it, move it to %2 and "
                          "start the program again.")
        .arg(moved_to, file);
}

// `back` is what the operator can do first to get the data back; the
// repair by sqlite3 follows it.
store_check set_aside(const QString& file, const QString& store, const QString& lost,
                      const QString& back) {
    store_check out;
    const auto aside = store_file::set_aside_if_damaged(file.toStdString(), bus::now_ms());
    if (!aside) return out;
    const QString reason = QString::fromStdString(aside->reason);
    if (aside->moved_to.empty()) {
        out.problem = QStringLiteral("The %1 %2 is damaged (%3) and could not be moved aside: %4")
                          .arg(store, file, reason, QString::fromStdString(aside->error));
        return out;
    }
    const QString moved_to = QString::fromStdString(aside->moved_to);
    out.notice = QStringLiteral("The %1 could not be read (%2). %3 The damaged file is kept as "
                                "%4; a fresh store is in its place. %5 ")
                     .arg(store, reason, lost, moved_to, back) +
                 repair_words(moved_to, file);
    return out;
}

}  // namespace

store_check set_aside_window_store(const QString& file) {
    return set_aside(file, QStringLiteral("window's activity store"),
                     QStringLiteral("Its contacts, conversations, activity log, new stations, own "
                                    "calls and bands were lost; the window starts with empty "
                                    "lists."),
                     QStringLiteral("To get the directory and the bands back, load a saved code "
                                    "plug (Settings, Code Plugs, Load From File); to get everything "
                                    "back,"));
}

store_check set_aside_config_store(const QString& file) {
    return set_aside(file, QStringLiteral("window's settings store"),
                     QStringLiteral("The window's own settings (alert sounds, operator audio, "
                                    "display, quick channel buttons) were lost; their defaults "
                                    "apply."),
                     QStringLiteral("To get them back, set them again on the settings pages, "
                                    "or"));
}

QString config_store_name(const QStringList& arguments) {
    return (arguments.size() > 2 ? arguments.at(2) : QString()) +
           QStringLiteral("SorvaneMessengerDB");
}

QString table_failures_notice(const QString& file, const QStringList& failures) {
    QStringList tables = failures;
    tables.removeDuplicates();
    if (tables.isEmpty()) return {};
    return QStringLiteral("The window's activity store %1 could not make its tables: %2. Those "
                          "lists stay empty and keep nothing until the store can be written "
                          "again (a read-only or full disk) and the program is started again.")
        .arg(file, tables.join(QStringLiteral(", ")));
}

}  // namespace shell
