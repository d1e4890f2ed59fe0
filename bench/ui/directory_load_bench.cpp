// Loading a directory code plug of 250, 1,000 and 2,000 contacts as the
// Code Plugs page does it: the file read by the loader, then its contacts
// stored in the directory, once into an empty directory and once merged
// over the same contacts (each already there, so each is skipped). Names,
// titles, networks and addresses are drawn from a seed that is printed;
// pass one to repeat a run. Prints the median of three loads of each step
// in wall time.
//
//   ui_directory_load_bench [seed]

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <random>
#include <sstream>
#include <vector>

#include "ui/qd_code_plug_loader.h"
#include "ui/sql_contact_model.h"

using steady = std::chrono::steady_clock;

namespace {

const char* const general =
    "[General]\nVersion=1.0\nDate=6 August 2019\nFormatVersion=1.0\n"
    "Created=14:32:00 Tuesday 05 Mar 2024\nComment=-- ADD COMMENT HERE --\n";

QByteArray word(std::mt19937& random, int length) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uniform_int_distribution<int> pick(0, 35);
    QByteArray out;
    for (int i = 0; i < length; ++i) out += letters[pick(random)];
    return out;
}

// A directory code plug: each contact a unique name, a title, its aqc flag
// and one to three network and address pairs.
QByteArray directory(int contacts, std::mt19937& random) {
    QByteArray text = QByteArray(general) + "[Contacts]\n";
    std::uniform_int_distribution<int> pairs(1, 3), net(1, 4), flag(0, 1);
    for (int i = 1; i <= contacts; ++i) {
        text += "Contact" + QByteArray::number(i) + "=" + word(random, 6) +
                QByteArray::number(i) + ";" + word(random, 4) + ";" +
                QByteArray::number(flag(random));
        for (int p = pairs(random); p > 0; --p)
            text += ";NET" + QByteArray::number(net(random)) + ";" + word(random, 5);
        text += "\n";
    }
    return text;
}

double ms_since(steady::time_point t0) {
    return std::chrono::duration<double, std::milli>(steady::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The directory notes each contact it skips; the table is what counts.
void quiet_debug(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
}

void clear_directory() {
    QSqlQuery(QSqlDatabase::database()).exec(QStringLiteral("DELETE FROM Contacts"));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quiet_debug);
    const unsigned seed = argc > 1 ? static_cast<unsigned>(std::stoul(argv[1]))
                                   : static_cast<unsigned>(std::random_device{}());
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);

    QTemporaryDir dir;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(dir.filePath(QStringLiteral("ui.sqlite3")));
    if (!db.open()) {
        std::fprintf(stderr, "cannot open the directory database\n");
        return 1;
    }
    SqlContactModel model;

    std::printf("%-10s %12s %16s %16s %12s\n", "contacts", "read (ms)", "store new (ms)",
                "merge same (ms)", "stored");
    for (const int contacts : {250, 1000, 2000}) {
        const QString path = dir.filePath(QStringLiteral("directory%1.qdp").arg(contacts));
        QFile file(path);
        const QByteArray text = directory(contacts, random);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        file.close();

        std::vector<double> read, store, merge;
        int stored = 0;
        for (int run = 0; run < 3; ++run) {
            clear_directory();
            model.refresh();
            QdCodePlugLoader loader;
            // The loader reports every contact and each section the file
            // lacks.
            std::ostringstream discard;
            std::streambuf* out = std::cout.rdbuf(discard.rdbuf());
            std::streambuf* err = std::cerr.rdbuf(discard.rdbuf());
            auto t0 = steady::now();
            const int loaded = loader.loadCodePlugFile(QUrl::fromLocalFile(path).toString());
            read.push_back(ms_since(t0));
            std::cout.rdbuf(out);
            std::cerr.rdbuf(err);
            if (loaded != 0) {
                std::fprintf(stderr, "the loader refused %s\n", qPrintable(path));
                return 1;
            }
            const QVariantList list = loader.getAddressList();
            t0 = steady::now();
            const int first = model.loadContacts(list, false);
            store.push_back(ms_since(t0));
            t0 = steady::now();
            const int second = model.loadContacts(list, false);
            merge.push_back(ms_since(t0));
            if (first != 0 || second != 0) {
                std::fprintf(stderr, "the directory refused the contacts\n");
                return 1;
            }
            stored = model.getCount();
        }
        std::printf("%-10d %12.1f %16.1f %16.1f %12d\n", contacts, median(read), median(store),
                    median(merge), stored);
    }
    return 0;
}
