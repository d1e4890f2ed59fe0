#pragma once
// The operator's directory of known stations: table Contacts of the
// user-interface database, one row per named station with its addresses per
// network, personal details, picture and best measured link quality.
//
// The main window creates one instance that every page shares; the pages
// list it (with a search and a sort), look stations up by address or name,
// add, change and delete contacts and record link-quality results. The
// bridge reaches the same instance through instance() for its command
// palette. Every look-up scans the whole table and then puts the page's
// search back.
//
// A contact record, as findContact, findContactByName and getContacts give
// it, is 15 values: addresses, name, title, state, country, grid, gpsloc,
// rig, power, antenna, notes, avatar, types, networks (texts) and aqc (int).
//
// GUI thread only.

#include <QString>
#include <QVariantList>

#include "ui/sql_table_model_base.h"

class SqlContactModel : public SqlTableModelBase {
    Q_OBJECT

public:
    explicit SqlContactModel(QObject* parent = nullptr);
    ~SqlContactModel() override;

    // The most recently constructed instance; nullptr before the first and
    // once that instance is destroyed.
    static SqlContactModel* instance();

    // The first contact, in the current sort, whose addresses text contains
    // `selcall`; empty when none does.
    Q_INVOKABLE QVariantList findContact(const QString& selcall);
    Q_INVOKABLE QVariantList findContactByName(const QString& name);

    // 0 added; -1 a contact of that name exists; -2 the database refused it.
    Q_INVOKABLE int newContact(const QString& addresses, const QString& networks,
                               const QString& types, int ber, int frequency, int category,
                               int timestamp, const QString& name, const QString& title,
                               const QString& state, const QString& country, const QString& grid,
                               const QString& gpsloc, const QString& rig, const QString& power,
                               const QString& antenna, const QString& notes,
                               const QString& avatar, bool aqc);
    Q_INVOKABLE int newContact(const QString& addresses, const QString& networks,
                               const QString& types, int ber, int frequency, int category,
                               int timestamp, const QString& name, const QString& title,
                               const QString& state, const QString& country, const QString& grid,
                               const QString& gpsloc, const QString& rig, const QString& power,
                               const QString& antenna, const QString& notes,
                               const QString& avatar);

    // Changes the first contact named `origName`, or adds one when there is
    // none. "--" keeps a stored detail; an empty `networks` keeps the stored
    // networks. 0 changed or added; -1 the database refused it.
    Q_INVOKABLE int modContact(const QString& addresses, const QString& networks,
                               const QString& types, int ber, int frequency, int category,
                               int timestamp, const QString& origName, const QString& name,
                               const QString& title, const QString& state, const QString& country,
                               const QString& grid, const QString& gpsloc, const QString& rig,
                               const QString& power, const QString& antenna,
                               const QString& notes, const QString& avatar, bool aqc,
                               bool replace_types, bool replace_networks);

    // Records a link-quality result on the first contact that has `address`
    // as one whole comma-separated entry.
    Q_INVOKABLE int updateLqa(const QString& address, int frequency, int ber, int sinad, int lqa,
                              int timestamp);
    Q_INVOKABLE int updateAge();
    // `address` is compared with the contact's name (the pages pass the name).
    Q_INVOKABLE void deleteContact(const QString& address);
    Q_INVOKABLE QString findAvatarLoc(const QString& address);
    Q_INVOKABLE void setFilterMatch(const QString& match);
    Q_INVOKABLE QVariantList getContacts();
    Q_INVOKABLE QVariantList getNames();
    // First the own addresses after an empty text, then each contact's
    // addresses text split at ",".
    Q_INVOKABLE QVariantList buildContactAddrList(const QVariantList& myAddrs);
    // Rows under the search in force, every one counted.
    Q_INVOKABLE int getCount();
    Q_INVOKABLE void deleteAll();
    // A code plug's directory (name, title, addresses, networks, aqc each;
    // the addresses stored in upper case, the other details "--"), after
    // every stored contact when `replaceAll`, in one transaction: 0 when
    // stored, -1 when the database refused any of it (the directory stays as
    // it was). A contact whose name is stored already stays as it is
    // ("Contact already exists..." on the console).
    Q_INVOKABLE int loadContacts(const QVariantList& contacts, bool replaceAll);
    Q_INVOKABLE void setSortAddressDescending();
    Q_INVOKABLE void setSortNameDescending();
    Q_INVOKABLE void setSortAddressAscending();
    Q_INVOKABLE void setSortNameAscending();
    Q_INVOKABLE void setSortLqaDescending();
    Q_INVOKABLE void setSortByLastHeard();
    Q_INVOKABLE void resetSort();
    Q_INVOKABLE void refresh();

private:
    QVariantList contactRecord(int row) const;
    int firstRowWhere(int column, const QString& value) const;
    bool insertContact(const QString& addresses, const QString& networks, const QString& types,
                      int ber, int frequency, int category, int timestamp, const QString& name,
                      const QString& title, const QString& state, const QString& country,
                      const QString& grid, const QString& gpsloc, const QString& rig,
                      const QString& power, const QString& antenna, const QString& notes,
                      const QString& avatar, bool aqc);
};
