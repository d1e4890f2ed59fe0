/*
 * Keeps a directory of contacts with their addresses, networks, signal figures and personal
 * details in the Contacts table, and presents it as a sortable, searchable Qt table model. Lookups
 * and most changes run inside fullScan and walk the rows in a loop, while the search on show is
 * held as the stored filter. Contacts are identified by name when added or changed, and by address
 * when signal figures or avatars are looked up. Bulk loading goes around the model with its own
 * query in one transaction and refreshes the model at the end. The most recently created model can
 * be reached through instance().
 */
#include "ui/sql_contact_model.h"

#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include "sql_text.h"

namespace {

// Column order must match the enum below and the value list in insertContact. An existing table is
// left as it is, so a column added here does not appear in a database created earlier.
const char* const create_contacts =
    "CREATE TABLE IF NOT EXISTS 'Contacts' ('addresses' TEXT NOT NULL,'networks' TEXT NOT "
    "NULL,'types' TEXT,'ber' INTEGER,'sinad' INTEGER,'lqa' INTEGER,'frequency' "
    "INTEGER,'category' INTEGER,'timestamp' INTEGER,'age' INTEGER,'name' TEXT NOT NULL,'title' "
    "TEXT,'state' TEXT,'country' TEXT,'grid' TEXT,'gpsloc' TEXT,'rig' TEXT,'power' TEXT,'antenna' "
    "TEXT,'notes' TEXT,'avatar' TEXT,'aqc' INTEGER DEFAULT 0)";

// Zero-based positions in the table, from addresses_col at 0 to aqc_col at 21. They differ from
// the positions in a contact record, which record_columns defines.
enum column {
    addresses_col,
    networks_col,
    types_col,
    ber_col,
    sinad_col,
    lqa_col,
    frequency_col,
    category_col,
    timestamp_col,
    age_col,
    name_col,
    title_col,
    state_col,
    country_col,
    grid_col,
    gpsloc_col,
    rig_col,
    power_col,
    antenna_col,
    notes_col,
    avatar_col,
    aqc_col,
};

// The columns of a contact record, in record order (position 14, aqc, is an
// integer; the others are texts).
constexpr int record_columns[] = {addresses_col, name_col,  title_col,    state_col,
                                  country_col,   grid_col,  gpsloc_col,   rig_col,
                                  power_col,     antenna_col, notes_col,  avatar_col,
                                  types_col,     networks_col, aqc_col};

// Handed out by findAvatarLoc when no contact matches or the matching one has "--" as its avatar.
const QString default_avatar = QStringLiteral("qrc:/contacts_grey.svg");
// In modContact a detail with this value means "keep what is stored"; in the avatar column it
// means that none was chosen.
const QString not_set = QStringLiteral("--");

// Points to the model constructed last. It does not own the model, and the destructor clears it.
SqlContactModel* registered = nullptr;

}  // namespace

// Registers the model for instance() and lists contacts by name from A on. A second model takes
// over the registration from the first.
SqlContactModel::SqlContactModel(QObject* parent)
    : SqlTableModelBase(QStringLiteral("Contacts"), QString::fromLatin1(create_contacts), parent) {
    setSort(name_col, Qt::AscendingOrder);
    registered = this;
    select();
}

SqlContactModel::~SqlContactModel() {
    // The check keeps the destruction of an older model from wiping out the registration of a
    // newer one.
    if (registered == this) registered = nullptr;
}

// Gives a null pointer before the first model exists and after the registered one is destroyed, so
// callers have to check.
SqlContactModel* SqlContactModel::instance() { return registered; }

// Returns fifteen values in the order of record_columns, not of the table: the name is at index 1
// although it is column 10, and aqc comes last as an integer.
QVariantList SqlContactModel::contactRecord(int row) const {
    QVariantList out;
    for (int column : record_columns)
        out << (column == aqc_col ? QVariant(integer(row, column)) : QVariant(text(row, column)));
    return out;
}

// Exact, case-sensitive search that returns -1 when nothing fits. It sees only rows already
// fetched, so callers run it inside fullScan or after fetchAllRows.
int SqlContactModel::firstRowWhere(int column, const QString& value) const {
    for (int row = 0; row < rowCount(); ++row)
        if (text(row, column) == value) return row;
    return -1;
}

// Looks for selcall anywhere within the addresses text, so "123" also finds "41234". The first
// match in list order is returned, or an empty list if there is none.
QVariantList SqlContactModel::findContact(const QString& selcall) {
    return fullScan([&] {
        for (int row = 0; row < rowCount(); ++row)
            if (text(row, addresses_col).contains(selcall)) return contactRecord(row);
        return QVariantList();
    });
}

QVariantList SqlContactModel::findContactByName(const QString& name) {
    return fullScan([&] {
        const int row = firstRowWhere(name_col, name);
        return row < 0 ? QVariantList() : contactRecord(row);
    });
}

// Shared by newContact and modContact; it does no check for duplicates, so the caller must have
// looked for the name. sinad, lqa and age start at 0 and are filled in later by updateLqa and
// updateAge.
bool SqlContactModel::insertContact(const QString& addresses, const QString& networks,
                                    const QString& types, int ber, int frequency, int category,
                                    int timestamp, const QString& name, const QString& title,
                                    const QString& state, const QString& country,
                                    const QString& grid, const QString& gpsloc, const QString& rig,
                                    const QString& power, const QString& antenna,
                                    const QString& notes, const QString& avatar, bool aqc) {
    const QSqlRecord r = tableRecord({addresses, networks, types, ber, 0, 0, frequency, category,
                                      timestamp, 0, name, title, state, country, grid, gpsloc, rig,
                                      power, antenna, notes, avatar, aqc ? 1 : 0});
    if (!insertRecord(-1, r)) {
        qDebug().noquote() << "Failed to add new contact:" << lastError().text();
        // Keeps the database's reason in the model in addition to the log, since the caller only
        // gets false.
        noteStoreFailure(lastError().text());
        return false;
    }
    return submitChanges("Failed to add new contact:");
}

// Returns 0 when stored, -1 when the name is already taken and -2 when the database refuses the
// row. Only the name is compared, so two contacts may share an address.
int SqlContactModel::newContact(const QString& addresses, const QString& networks,
                                const QString& types, int ber, int frequency, int category,
                                int timestamp, const QString& name, const QString& title,
                                const QString& state, const QString& country, const QString& grid,
                                const QString& gpsloc, const QString& rig, const QString& power,
                                const QString& antenna, const QString& notes,
                                const QString& avatar, bool aqc) {
    return fullScan([&] {
        if (firstRowWhere(name_col, name) >= 0) {
            qDebug() << "Contact already exists";
            return -1;
        }
        return insertContact(addresses, networks, types, ber, frequency, category, timestamp, name,
                             title, state, country, grid, gpsloc, rig, power, antenna, notes,
                             avatar, aqc)
                   ? 0
                   : -2;
    });
}

// For callers that pass no aqc flag; the contact is stored with aqc 0.
int SqlContactModel::newContact(const QString& addresses, const QString& networks,
                                const QString& types, int ber, int frequency, int category,
                                int timestamp, const QString& name, const QString& title,
                                const QString& state, const QString& country, const QString& grid,
                                const QString& gpsloc, const QString& rig, const QString& power,
                                const QString& antenna, const QString& notes,
                                const QString& avatar) {
    return newContact(addresses, networks, types, ber, frequency, category, timestamp, name, title,
                      state, country, grid, gpsloc, rig, power, antenna, notes, avatar, false);
}

// Updates the contact called origName, which may be given a new name, or adds one under name if
// origName is not found. Returns 0 on success and -1 when the database refuses. Fields follow
// different rules: types and networks can be merged, details equal to "--" are kept, and the rest
// is overwritten. sinad and lqa of an existing contact are not touched.
int SqlContactModel::modContact(const QString& addresses, const QString& networks,
                                const QString& types, int ber, int frequency, int category,
                                int timestamp, const QString& origName, const QString& name,
                                const QString& title, const QString& state, const QString& country,
                                const QString& grid, const QString& gpsloc, const QString& rig,
                                const QString& power, const QString& antenna,
                                const QString& notes, const QString& avatar, bool aqc,
                                bool replace_types, bool replace_networks) {
    return fullScan([&] {
        const int row = firstRowWhere(name_col, origName);
        if (row < 0) {
            return insertContact(addresses, networks, types, ber, frequency, category, timestamp,
                                 name, title, state, country, grid, gpsloc, rig, power, antenna,
                                 notes, avatar, aqc)
                       ? 0
                       : -1;
        }
        QSqlRecord r = record(row);
        // Without replace_types new types are appended unless already contained: stored "1,2" with
        // "3" becomes "1,2,3", while "2" changes nothing. With replace_types even an empty text is
        // taken over.
        const QString stored_types = r.value(types_col).toString();
        if (replace_types)
            r.setValue(types_col, types);
        else if (!stored_types.contains(types))
            r.setValue(types_col, stored_types + QLatin1Char(',') + types);
        const QString stored_networks = r.value(networks_col).toString();
        // Unlike types, an empty networks text leaves the stored networks alone even when
        // replacing is asked for.
        if (!networks.isEmpty()) {
            if (replace_networks)
                r.setValue(networks_col, networks);
            else if (!stored_networks.contains(networks))
                r.setValue(networks_col, stored_networks + QLatin1Char(',') + networks);
        }
        r.setValue(addresses_col, addresses);
        r.setValue(ber_col, ber);
        r.setValue(frequency_col, frequency);
        r.setValue(category_col, category);
        r.setValue(timestamp_col, timestamp);
        r.setValue(age_col, 0);
        // Pairs each detail column with its argument so that one loop can apply the "--" rule to
        // all of them. An empty text is not "--" and does clear the stored detail.
        const std::pair<int, const QString*> details[] = {
            {name_col, &name},       {title_col, &title},     {state_col, &state},
            {country_col, &country}, {grid_col, &grid},       {gpsloc_col, &gpsloc},
            {rig_col, &rig},         {power_col, &power},     {antenna_col, &antenna},
            {notes_col, &notes},     {avatar_col, &avatar}};
        for (const auto& [column, value] : details)
            if (*value != not_set) r.setValue(column, *value);
        r.setValue(aqc_col, aqc ? 1 : 0);
        setRecord(row, r);
        return submitChanges("Failed to change contact:") ? 0 : -1;
    });
}

// Records a new signal measurement with the first contact that has the address. The result is 0
// whether or not one was found.
int SqlContactModel::updateLqa(const QString& address, int frequency, int ber, int sinad, int lqa,
                               int timestamp) {
    fullScan([&] {
        for (int row = 0; row < rowCount(); ++row) {
            // Compares whole entries of the comma-separated list: "12" matches "12,34" but not
            // "123,34". findContact is looser and accepts a part of an address.
            if (!text(row, addresses_col).split(QLatin1Char(',')).contains(address)) continue;
            QSqlRecord r = record(row);
            r.setValue(ber_col, ber);
            r.setValue(sinad_col, sinad);
            r.setValue(lqa_col, lqa);
            r.setValue(frequency_col, frequency);
            r.setValue(timestamp_col, timestamp);
            // The contact has just been heard, so its age starts again from zero.
            r.setValue(age_col, 0);
            setRecord(row, r);
            break;
        }
        submitChanges();
    });
    return 0;
}

// Recomputes how many seconds ago each contact was last heard. The stored age is a snapshot that
// grows stale until the next call.
int SqlContactModel::updateAge() {
    fullScan([&] {
        // One reading of the clock for the whole loop keeps the ages comparable with each other.
        const qint64 now = nowSeconds();
        for (int row = 0; row < rowCount(); ++row) {
            QSqlRecord r = record(row);
            // With now = 1000 and a timestamp of 940 the age is 60.
            r.setValue(age_col, static_cast<qint32>(now - r.value(timestamp_col).toLongLong()));
            setRecord(row, r);
        }
        // Submits once after the loop rather than per row, so the row numbers stay valid while it
        // runs.
        submitChanges();
    });
    return 0;
}

// The argument is compared with the name column, not with addresses. The lookup covers the list as
// currently selected, without fullScan.
void SqlContactModel::deleteContact(const QString& address) {
    fetchAllRows();
    const int row = firstRowWhere(name_col, address);
    if (row >= 0)
        removeRow(row);
    else
        qDebug().noquote() << "Failed to find contact to delete" << lastError().text();
    submitChanges();
}

// Has no early exit, so with several matching contacts the last one in list order decides, whereas
// findContact takes the first. A last match without an avatar leads back to the default picture.
QString SqlContactModel::findAvatarLoc(const QString& address) {
    return fullScan([&] {
        QString avatar = default_avatar;
        for (int row = 0; row < rowCount(); ++row) {
            if (!text(row, addresses_col).contains(address)) continue;
            const QString stored = text(row, avatar_col);
            avatar = stored == not_set ? default_avatar : stored;
        }
        return avatar;
    });
}

// Shows contacts with the text in at least one of name, types, networks, notes or title. The text
// is put into lower case to fit the LOWER() columns and quoted before it goes into the condition.
void SqlContactModel::setFilterMatch(const QString& match) {
    setStoredFilter(sql_text::fill(
        QStringLiteral("(LOWER(name) LIKE '%%1%') OR (types LIKE '%%1%') OR (networks LIKE "
                       "'%%1%') OR (LOWER(notes) LIKE '%%1%') OR (LOWER(title) LIKE '%%1%')"),
        {sql_text::quoted(match.toLower())}));
    applyStoredFilter();
}

// Returns one flat list, fifteen values per contact in record order, because appending a list in
// Qt adds its elements; contact n starts at index 15 * n.
QVariantList SqlContactModel::getContacts() {
    return fullScan([&] {
        QVariantList out;
        for (int row = 0; row < rowCount(); ++row) out << contactRecord(row);
        return out;
    });
}

QVariantList SqlContactModel::getNames() {
    return fullScan([&] {
        QVariantList out;
        for (int row = 0; row < rowCount(); ++row) out << text(row, name_col);
        return out;
    });
}

// Returns a list of address lists. Entry 0 holds the station's own addresses after a leading empty
// text, so they start at index 1 there; the contact in row n follows as entry n + 1, with "A,B"
// split into two addresses.
QVariantList SqlContactModel::buildContactAddrList(const QVariantList& myAddrs) {
    return fullScan([&] {
        QStringList own{QString()};
        for (const QVariant& a : myAddrs) own << a.toString();
        QVariantList out{QVariant(own)};
        for (int row = 0; row < rowCount(); ++row)
            out << QVariant(text(row, addresses_col).split(QLatin1Char(',')));
        return out;
    });
}

// Counts the contacts that match the current search, since the stored filter is applied first;
// getNames, by contrast, works inside fullScan.
int SqlContactModel::getCount() {
    applyStoredFilter();
    fetchAllRows();
    return rowCount();
}

// Runs inside fullScan so that contacts outside the current search are removed as well.
void SqlContactModel::deleteAll() {
    fullScan([&] { removeAllRows(); });
}

// Adds contacts from a flat list with five values each: name, title, addresses, networks and aqc.
// With replaceAll the directory is emptied first; otherwise names already stored are skipped.
// Returns 0, or -1 if any statement was refused.
int SqlContactModel::loadContacts(const QVariantList& contacts, bool replaceAll) {
    const QVariant now = static_cast<int>(nowSeconds());
    const QVariant none = QStringLiteral("--");
    // Straight to the table and one select at the end: the model's own
    // insert selects the whole table again after every row, and each of
    // those selects resets every view of the directory.
    const bool stored = inOneTransaction([&] {
        // Uses the model's own connection, which puts these statements inside the transaction
        // opened around them.
        QSqlQuery query(database());
        // Common exit for a failed statement: logs and notes the reason, then gives the false that
        // makes the whole load fail.
        const auto refused = [&] {
            qWarning("The directory refused the code plug's contacts: %s",
                     qPrintable(query.lastError().text()));
            noteStoreFailure(query.lastError().text());
            return false;
        };
        // Names already taken. With replaceAll it starts empty and so only catches repeats within
        // the incoming list.
        QSet<QString> names;
        if (replaceAll) {
            if (!query.exec(QStringLiteral("DELETE FROM Contacts"))) return refused();
        } else {
            if (!query.exec(QStringLiteral("SELECT name FROM Contacts"))) return refused();
            while (query.next()) names.insert(query.value(0).toString());
        }
        // Prepared once and run again for each contact. Its 16 placeholders must line up with the
        // 16 entries of values below; signal figures, frequency, category and age are fixed at 0.
        if (!query.prepare(QStringLiteral(
                "INSERT INTO Contacts (addresses, networks, types, ber, sinad, lqa, frequency, "
                "category, timestamp, age, name, title, state, country, grid, gpsloc, rig, power, "
                "antenna, notes, avatar, aqc) VALUES (?, ?, ?, 0, 0, 0, 0, 0, ?, 0, ?, ?, ?, ?, ?, "
                "?, ?, ?, ?, ?, ?, ?)")))
            return refused();
        // An incomplete group at the end is ignored, so 12 values give two contacts.
        for (int i = 0; i + 5 <= contacts.size(); i += 5) {
            const QString name = contacts[i].toString();
            if (names.contains(name)) {
                qDebug() << "Contact already exists...";
                continue;
            }
            // Rearranges the incoming order into that of the INSERT. Addresses are stored in upper
            // case, types is a null text, and the nine details from state to avatar get the "--"
            // marker.
            const QVariantList values = {contacts[i + 2].toString().toUpper(),
                                         contacts[i + 3].toString(),
                                         QVariant(QVariant::String),
                                         now,
                                         name,
                                         contacts[i + 1].toString(),
                                         none, none, none, none, none, none, none, none, none,
                                         contacts[i + 4].toBool() ? 1 : 0};
            for (int v = 0; v < values.size(); ++v) query.bindValue(v, values[v]);
            if (!query.exec()) return refused();
            // Added only after the insert succeeded; a later entry with the same name is then
            // skipped.
            names.insert(name);
        }
        return true;
    });
    if (stored) noteStoreFailure(QString());
    // The rows were written behind the model's back, so the list has to be selected again before
    // it shows them. This also runs after a failure.
    applyStoredFilter();
    return stored ? 0 : -1;
}

void SqlContactModel::setSortAddressDescending() { sortAndSelect(addresses_col, Qt::DescendingOrder); }
void SqlContactModel::setSortNameDescending() { sortAndSelect(name_col, Qt::DescendingOrder); }
void SqlContactModel::setSortAddressAscending() { sortAndSelect(addresses_col, Qt::AscendingOrder); }
void SqlContactModel::setSortNameAscending() { sortAndSelect(name_col, Qt::AscendingOrder); }
// Best signal score first.
void SqlContactModel::setSortLqaDescending() { sortAndSelect(lqa_col, Qt::DescendingOrder); }
// Most recently heard contact first, going by timestamp, so it does not depend on updateAge having
// run.
void SqlContactModel::setSortByLastHeard() { sortAndSelect(timestamp_col, Qt::DescendingOrder); }
// Name descending, not the ascending order the model starts with.
void SqlContactModel::resetSort() { sortAndSelect(name_col, Qt::DescendingOrder); }
// Reads the table again with the filter and sort order in force.
void SqlContactModel::refresh() { select(); }
