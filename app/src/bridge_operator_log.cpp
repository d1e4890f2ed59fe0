// The operator's general communication log: one comma-separated line per
// entry, appended to the file the operator chose, with a header line when
// the file is new.

#include <QDebug>
#include <QFile>
#include <QUrl>

#include <string>

#include "app/backend_stub_qt.h"

namespace {

const char* const header =
    "Event Name,Date,Time,To,To Location,From,From Location,Sent Report,Received Report,"
    "Frequency,Mode,Notes\n";

// A field holding a separator, a quote or a line end is quoted, its quotes
// doubled, so that it stays one field of one line; any other field is
// written as typed.
QByteArray csv_field(const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\r') && !bytes.contains('\n'))
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

}  // namespace

int backend_stub_qt::saveForm001(QString path, QString eventName, QString date, QString time,
                                 QString toCall, QString toLocation, QString fromCall,
                                 QString fromLocation, QString sentReport, QString recvReport,
                                 QString frequency, QString mode, QString notes) {
    // The file dialog hands over a file URL; a plain path is taken as it is.
    const QUrl url(path);
    const QString local = url.isLocalFile() ? url.toLocalFile() : path;
    qDebug().noquote() << "File to save is:" << local;

    QFile file(local);
    const bool existed = file.exists();
    if (local.isEmpty() || !file.open(QIODevice::Append)) {
        const QString reason = local.isEmpty() ? QStringLiteral("no file named") : file.errorString();
        qDebug().noquote() << "failed to save log file" << local << reason;
        emit operatorLogError(reason);
        return -1;
    }
    const qint64 before = file.size();
    QByteArray line;
    if (!existed) line += header;
    const QString fields[] = {eventName, date, time, toCall, toLocation, fromCall, fromLocation,
                              sentReport, recvReport, frequency, mode, notes};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (i > 0) line += ',';
        line += csv_field(fields[i]);
    }
    line += '\n';
    // A short write (a full disk) is taken back, so that no half entry
    // stays in the file, and reported: the form then keeps the entry.
    if (file.write(line) != line.size() || !file.flush()) {
        const QString reason = file.errorString();
        qDebug().noquote() << "failed to save log file" << local << reason;
        file.resize(before);
        file.close();
        emit operatorLogError(reason);
        return -1;
    }
    file.close();
    return 0;
}
