#pragma once
// The operator's band groups: table Bands of the user-interface database,
// named frequency ranges (Hz) with a receive and a transmit enable, ordered
// by start frequency. The band pages list, add, change and delete them and
// switch the enables of the channels inside a band; the code-plug pages
// replace or read the whole list. The name is the key of every operation
// (exact comparison); the model checks no values.
//
// GUI thread only.

#include <QString>
#include <QVariantList>

#include "ui/sql_table_model_base.h"

class SqlBandModel : public SqlTableModelBase {
    Q_OBJECT

public:
    explicit SqlBandModel(QObject* parent = nullptr);

    // Name, start, stop, rx enable and tx enable of every band of that name.
    Q_INVOKABLE QVariantList findBand(const QString& name);
    // The same five values of every band, in start-frequency order.
    Q_INVOKABLE QVariantList getBands();
    Q_INVOKABLE QVariantList getNames();
    // 0 added; -1 a band of that name exists (it stays as it was); -2 the
    // database refused it.
    Q_INVOKABLE int newBand(const QString& name, int start_frequency, int stop_frequency,
                            int rx_enable, int tx_enable);
    Q_INVOKABLE void modBand(const QString& name, int start_frequency, int stop_frequency,
                             int rx_enable, int tx_enable);
    Q_INVOKABLE void deleteBand(const QString& name);
    // A code plug's bands (name, start, stop, rx enable, tx enable each) in
    // place of every stored band, in one transaction: 0 when stored, -1
    // when the database refused any of it (the stored bands stay). A name
    // given twice is stored once ("Band already exists!" on the console).
    Q_INVOKABLE int loadBands(const QVariantList& bands);

private:
    int firstRowNamed(const QString& name);
    QVariantList bandValues(int row) const;
};
