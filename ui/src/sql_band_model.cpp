/*
 * Stores named frequency bands, each with its limits and its receive and transmit switches, in the
 * Bands table and presents them as a Qt table model. Lookups fetch the outstanding rows and then
 * compare names exactly; adding, changing and deleting build on the same lookup, which is what
 * keeps newBand from storing a name twice. Bands travel in and out as flat lists of five values
 * each, so what getBands returns has the layout that loadBands expects.
 */
#include "ui/sql_band_model.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlRecord>

namespace {

const char* const create_bands =
    "CREATE TABLE IF NOT EXISTS 'Bands' ('name' TEXT NOT NULL,'start_frequency' "
    "INTEGER,'stop_frequency' INTEGER,'rx_enable' INTEGER,'tx_enable' INTEGER)";

// Positions in the table definition above; bandValues, newBand and loadBands use the same order of
// five.
enum column { name_col, start_col, stop_col, rx_col, tx_col };

}  // namespace

// Bands are listed by their lower limit, lowest first.
SqlBandModel::SqlBandModel(QObject* parent)
    : SqlTableModelBase(QStringLiteral("Bands"), QString::fromLatin1(create_bands), parent) {
    setSort(start_col, Qt::AscendingOrder);
    select();
}

// Returns -1 if no band has the name. The comparison is case-sensitive, and all rows are fetched
// first because the driver may so far have handed out only the first part of a long result.
int SqlBandModel::firstRowNamed(const QString& name) {
    fetchAllRows();
    for (int row = 0; row < rowCount(); ++row)
        if (text(row, name_col) == name) return row;
    return -1;
}

QVariantList SqlBandModel::bandValues(int row) const {
    return {text(row, name_col), integer(row, start_col), integer(row, stop_col),
            integer(row, rx_col), integer(row, tx_col)};
}

// Returns five values for each band of that name, or an empty list if there is none.
QVariantList SqlBandModel::findBand(const QString& name) {
    fetchAllRows();
    QVariantList out;
    for (int row = 0; row < rowCount(); ++row)
        if (text(row, name_col) == name) out << bandValues(row);
    if (out.isEmpty()) qWarning().noquote() << "Failed to find band" << lastError().text();
    return out;
}

QVariantList SqlBandModel::getBands() {
    fetchAllRows();
    QVariantList out;
    // Appending one list to another in Qt adds its elements, so two bands give ten values in a row
    // and not two nested lists.
    for (int row = 0; row < rowCount(); ++row) out << bandValues(row);
    return out;
}

QVariantList SqlBandModel::getNames() {
    fetchAllRows();
    QVariantList out;
    for (int row = 0; row < rowCount(); ++row) out << text(row, name_col);
    return out;
}

// Returns 0 when the band is stored, -1 when the name is taken and -2 when the database refuses
// it. loadBands depends on telling the last two apart.
int SqlBandModel::newBand(const QString& name, int start_frequency, int stop_frequency,
                          int rx_enable, int tx_enable) {
    qDebug() << "got new band with values:";
    qDebug().noquote() << name;
    qDebug() << start_frequency;
    qDebug() << stop_frequency;
    if (firstRowNamed(name) >= 0) {
        // The page reports "Band already exists!": the stored band stays as
        // it is, and nothing is left pending for a later submit.
        qDebug() << "already exists, just update some values";
        return -1;
    }
    qDebug() << "inserting new row into dB";
    const QSqlRecord r = tableRecord({name, start_frequency, stop_frequency, rx_enable, tx_enable});
    if (!insertRecord(-1, r)) {
        qDebug().noquote() << "Failed to add new band:" << lastError().text();
        return -2;
    }
    return submitChanges("Failed to add new band:") ? 0 : -2;
}

// Changes the limits and switches of the first band with this name; the name itself cannot be
// changed here. For an unknown name no record is touched, but the submit still runs.
void SqlBandModel::modBand(const QString& name, int start_frequency, int stop_frequency,
                           int rx_enable, int tx_enable) {
    const int row = firstRowNamed(name);
    if (row >= 0) {
        qDebug() << "changing start=" << start_frequency << "stop=" << stop_frequency
                 << "rx=" << rx_enable << "tx=" << tx_enable;
        QSqlRecord r = record(row);
        r.setValue(start_col, start_frequency);
        r.setValue(stop_col, stop_frequency);
        r.setValue(rx_col, rx_enable);
        r.setValue(tx_col, tx_enable);
        setRecord(row, r);
    }
    submitChanges();
}

// Replaces all bands as one transaction and returns 0, or -1 if any step failed. Returning false
// from the lambda is what reports the failure to inOneTransaction.
int SqlBandModel::loadBands(const QVariantList& bands) {
    const bool stored = inOneTransaction([&] {
        // Selecting with an empty condition makes every stored band visible, so removeAllRows
        // leaves none behind.
        selectWith(QString());
        fetchAllRows();
        removeAllRows();
        fetchAllRows();
        // Checks that the table really is empty. Leftover rows would mix with the new bands, or
        // make newBand turn names down as duplicates.
        if (rowCount() != 0) return false;
        // Five values make one band, and an incomplete group at the end is ignored: 12 values give
        // two bands. An empty list just clears the table.
        for (int i = 0; i + 5 <= bands.size(); i += 5) {
            const int result = newBand(bands[i].toString(), bands[i + 1].toInt(),
                                       bands[i + 2].toInt(), bands[i + 3].toInt(),
                                       bands[i + 4].toInt());
            // Only a refusal by the database stops the load. A name repeated in the list is
            // skipped, so its first entry wins.
            if (result == -2) return false;
            if (result == -1) qDebug() << "Band already exists!";
        }
        return true;
    });
    return stored ? 0 : -1;
}

// Deletes the first band with this name; an unknown name only leads to a warning.
void SqlBandModel::deleteBand(const QString& name) {
    const int row = firstRowNamed(name);
    if (row >= 0)
        removeRow(row);
    else
        qWarning().noquote() << "Failed to find band to delete" << lastError().text();
    submitChanges();
}
