// Conversation history: the table, trimming, delivery status, superseding a
// failed send, the selections of the view and the distinct-mode index.

#include <QDateTime>
#include <QSignalSpy>

#include "ui/sql_conversation_model.h"
#include "ui_fixture.h"

using ui_test::roleValues;

namespace {

// The expected schema. The seven columns get the roles 256 to 262 in this order. The timestamp is
// text in ISO form and UTC, which sorts by time as plain text as long as each row uses the same
// form.
const QString create_conversations = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS 'Conversations' ('author' TEXT NOT NULL,'recipient' TEXT NOT "
    "NULL,'timestamp' TEXT NOT NULL,'message' TEXT NOT NULL,'status' INTEGER,'name' "
    "TEXT,'network' TEXT)");

class ConversationModelTest : public ui_test::UiDatabaseTest {
protected:
    void SetUp() override {
        ui_test::UiDatabaseTest::SetUp();
        // The table as the model makes it, so fixtures can fill it first.
        SqlConversationModel make_table;
    }

    // A stored message, `age` seconds before the fixed clock.
    void store(const QString& author, const QString& recipient, const QString& message,
               int status, const QString& network, int age = 0) {
        // The age is taken from the constant start time, so a call to advance() does not move it.
        // An age of 40 gives 2024-03-05T14:31:20Z, since the fixed clock stands at 14:32:00; a
        // larger age means an older message.
        const QString ts =
            QDateTime::fromSecsSinceEpoch(ui_test::fixed_now - age, Qt::UTC).toString(Qt::ISODate);
        // The insert names no columns, so the values have to follow the order of the table:
        // author, recipient, timestamp, message, status, name, network.
        exec(QStringLiteral("INSERT INTO Conversations VALUES (?,?,?,?,?,?,?)"),
             {author, recipient, ts, message, status, QStringLiteral("--"), network});
    }

    // Reads the table directly, oldest message first, whereas the view of the model lists the
    // newest first. The condition is pasted in as SQL text; the default "1" is true for each row
    // and selects the whole table.
    static QStringList messages(const QString& where = QStringLiteral("1")) {
        QSqlQuery q = exec(QStringLiteral("SELECT message FROM Conversations WHERE ") + where +
                           QStringLiteral(" ORDER BY timestamp"));
        QStringList out;
        while (q.next()) out << q.value(0).toString();
        return out;
    }
};

TEST_F(ConversationModelTest, CreatesItsTableAndNamesSevenRoles) {
    SqlConversationModel model;
    EXPECT_EQ(createText(QStringLiteral("Conversations")),
              QString(create_conversations).remove(QStringLiteral(" IF NOT EXISTS")));
    const QHash<int, QByteArray> roles{{256, "author"}, {257, "recipient"}, {258, "timestamp"},
                                       {259, "message"}, {260, "status"},    {261, "name"},
                                       {262, "network"}};
    EXPECT_EQ(model.roleNames(), roles);
    // A second instance finds the table and leaves it as it is.
    store(QStringLiteral("A"), QStringLiteral("Me"), QStringLiteral("hi"), 1, QStringLiteral("N"));
    SqlConversationModel second;
    EXPECT_EQ(count(QStringLiteral("Conversations")), 1);
}

// A store that cannot make the table (read-only here) no longer ends the
// process: the model holds nothing, keeps nothing, and the table is listed
// for the operator's notice.
TEST_F(ConversationModelTest, ATableThatCannotBeMadeIsToldAndTheModelRunsEmpty) {
    // The table made by SetUp has to go, because a model that finds it has nothing to create and
    // would not fail on a read-only store.
    exec(QStringLiteral("DROP TABLE Conversations"));
    QSqlDatabase db = QSqlDatabase::database();
    db.close();
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    ASSERT_TRUE(db.open());
    // The list of failures is static, so entries from earlier models may still be in it and only
    // the growth by one is checked.
    const auto failures = SqlTableModelBase::tableFailures().size();
    SqlConversationModel model;
    EXPECT_EQ(model.rowCount(), 0);
    ASSERT_EQ(SqlTableModelBase::tableFailures().size(), failures + 1);
    EXPECT_TRUE(SqlTableModelBase::tableFailures().last().startsWith(QStringLiteral("Conversations (")))
        << SqlTableModelBase::tableFailures().last().toStdString();
}

TEST_F(ConversationModelTest, TrimmingKeepsTheNewestMessagesOfTheWholeTable) {
    struct Case {
        // Rows stored, limit given, rows expected to remain. 100 of 100 checks that the limit
        // itself is allowed, 300 goes past the 256 rows that QSqlQueryModel reads at first, and a
        // limit of -1 clears the table just as 0 does.
        int stored, max_count, left;
    } cases[] = {{101, 100, 100}, {100, 100, 100}, {5, 0, 0}, {300, 100, 100}, {3, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        exec(QStringLiteral("DELETE FROM Conversations"));
        // Two conversations, interleaved: the trim does not care whose they are.
        for (int i = 0; i < c.stored; ++i)
            store(i % 2 ? QStringLiteral("A") : QStringLiteral("Me"),
                  i % 2 ? QStringLiteral("Me") : QStringLiteral("B"), QString::number(i), 1,
                  QStringLiteral("N"), c.stored - i);
        SqlConversationModel model;
        model.deleteEventsOlderThan(c.max_count);
        QStringList newest;
        // The loop above gives message i the age stored - i, so higher numbers are newer. With 101
        // stored and 100 left the expected list runs from 1 to 100, and only message 0, the
        // oldest, is gone.
        for (int i = c.stored - c.left; i < c.stored; ++i) newest << QString::number(i);
        EXPECT_EQ(messages(), newest);
    }
}

TEST_F(ConversationModelTest, StatusChangesOnlyTheNewestUndeliveredMessageOfTheAuthor) {
    struct Case {
        // The status of the newest message before the update and after it. A message at 1 is
        // delivered and keeps its status; one at -1, 0 or 2 ends up at 2.
        int newest, expected;
    } cases[] = {{1, 1}, {-1, 2}, {0, 2}, {2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newest);
        exec(QStringLiteral("DELETE FROM Conversations"));
        store(QStringLiteral("Me"), QStringLiteral("A"), QStringLiteral("older"), -1,
              QStringLiteral("N"), 20);
        // The reply is the newest row of all but comes from B. An update that took the newest row
        // without looking at the author would change this one.
        store(QStringLiteral("B"), QStringLiteral("Me"), QStringLiteral("reply"), 0,
              QStringLiteral("N"), 5);
        store(QStringLiteral("Me"), QStringLiteral("A"), QStringLiteral("newest"), c.newest,
              QStringLiteral("N"), 10);
        SqlConversationModel model;
        model.updateStatus(2, QStringLiteral("Me"));
        EXPECT_EQ(messages(QStringLiteral("status = 2 AND message = 'newest'")).size(),
                  c.expected == 2 ? 1 : 0);
        // The older message also failed, but only one row may change. When the newest one is
        // already delivered, the update must not move on to the next older message.
        EXPECT_EQ(count(QStringLiteral("Conversations"), QStringLiteral("message = 'older' AND status = -1")), 1);
        EXPECT_EQ(count(QStringLiteral("Conversations"), QStringLiteral("message = 'reply' AND status = 0")), 1);
    }
    // No message of that author: nothing changes.
    SqlConversationModel model;
    model.updateStatus(2, QStringLiteral("Nobody"));
    // The one row with status 2 is left over from the last round of the loop, so a count of 1
    // means that the unknown author changed nothing.
    EXPECT_EQ(count(QStringLiteral("Conversations"), QStringLiteral("status = 2")), 1);

    // The view shows another conversation: the newest own message is still
    // the one marked, and the view stays as it was.
    exec(QStringLiteral("DELETE FROM Conversations"));
    store(QStringLiteral("Me"), QStringLiteral("A"), QStringLiteral("to A"), 0, QStringLiteral("N"), 20);
    store(QStringLiteral("Me"), QStringLiteral("B"), QStringLiteral("to B"), 0, QStringLiteral("N"), 10);
    model.setNetwork(QStringLiteral("N"));
    model.setRecipient(QStringLiteral("A"));
    ASSERT_EQ(model.rowCount(), 1);
    // The view shows only the message to A, but the newest one by Me went to B. The update has to
    // look at the whole table to find it and then put the selection back, so the view still holds
    // one row.
    model.updateStatus(1, QStringLiteral("Me"));
    EXPECT_EQ(messages(QStringLiteral("status = 1")), QStringList{QStringLiteral("to B")});
    EXPECT_EQ(model.rowCount(), 1);
}

TEST_F(ConversationModelTest, ReceivedMessageSupersedesOnlyAFailedRowToMe) {
    struct Case {
        // The newest stored row of a conversation, then the message that arrives, then the number
        // of rows expected. One row means that the old message was replaced; that needs a status
        // of -1 and Me as its recipient. In the other cases the old row is history and stays
        // beside the new one.
        const char* what;
        QString newest_author, newest_recipient;
        int newest_status;
        QString author, recipient;
        int rows_after;
    } cases[] = {
        {"failed row to Me", "A", "Me", -1, "A", "Me", 1},
        {"row being sent", "A", "Me", 0, "A", "Me", 2},
        {"delivered row", "A", "Me", 1, "A", "Me", 2},
        {"failed row to a group", "A", "GRP", -1, "A", "Me", 2},
        {"message by Me", "Me", "A", -1, "Me", "A", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exec(QStringLiteral("DELETE FROM Conversations"));
        store(c.newest_author, c.newest_recipient, QStringLiteral("old"), c.newest_status,
              QStringLiteral("N"), 60);
        SqlConversationModel model;
        model.newMessage(c.author, c.recipient, QStringLiteral("new"), 1, QStringLiteral("Al"),
                         QStringLiteral("N"));
        EXPECT_EQ(count(QStringLiteral("Conversations")), c.rows_after);
        // Whether or not a row was replaced, the new message is stored once, with its own status
        // and the current clock time and not the time of the row it took the place of.
        EXPECT_EQ(count(QStringLiteral("Conversations"),
                        QStringLiteral("message = 'new' AND status = 1 AND timestamp = "
                                       "'2024-03-05T14:32:00Z'")),
                  1);
    }
    // Only the newest row of the author is looked at.
    exec(QStringLiteral("DELETE FROM Conversations"));
    // The failed message is older than a delivered one from the same author. Since the newest row
    // has not failed, nothing is replaced and the three messages stay.
    store(QStringLiteral("A"), QStringLiteral("Me"), QStringLiteral("failed"), -1,
          QStringLiteral("N"), 60);
    store(QStringLiteral("A"), QStringLiteral("Me"), QStringLiteral("delivered"), 1,
          QStringLiteral("N"), 30);
    SqlConversationModel model;
    model.newMessage(QStringLiteral("A"), QStringLiteral("Me"), QStringLiteral("new"), 1,
                     QStringLiteral("--"), QStringLiteral("N"));
    EXPECT_EQ(messages(), (QStringList{"failed", "delivered", "new"}));
}

TEST_F(ConversationModelTest, StoredTimeIsUtcIsoText) {
    // 400 days after 5 March 2024 is 9 April 2025, and 93 seconds after 14:32:00 is 14:33:33. The
    // Z at the end of the expected text marks UTC; local time would make the stored text, and the
    // order of messages, depend on the time zone of the computer.
    advance(std::chrono::hours(24 * 400) + std::chrono::seconds(93));
    SqlConversationModel model;
    model.newMessage(QStringLiteral("Me"), QStringLiteral("A"), QStringLiteral("x"), 0,
                     QStringLiteral("--"), QStringLiteral("N"));
    EXPECT_EQ(column(QStringLiteral("Conversations"), QStringLiteral("timestamp"),
                     QStringLiteral("1")),
              QStringList{QStringLiteral("2025-04-09T14:33:33Z")});
}

TEST_F(ConversationModelTest, RecipientSelectsBothDirectionsOnTheNetworkLastSet) {
    store(QStringLiteral("Me"), QStringLiteral("Bob"), QStringLiteral("n1 out"), 1,
          QStringLiteral("N1"), 40);
    store(QStringLiteral("Bob"), QStringLiteral("Me"), QStringLiteral("n1 in"), 1,
          QStringLiteral("N1"), 30);
    store(QStringLiteral("Bob"), QStringLiteral("Me"), QStringLiteral("n2 in"), 1,
          QStringLiteral("N2"), 20);
    store(QStringLiteral("Carol"), QStringLiteral("Me"), QStringLiteral("other"), 1,
          QStringLiteral("N1"), 10);
    SqlConversationModel model;
    QSignalSpy changed(&model, &SqlConversationModel::recipientChanged);
    // setNetwork() only notes the network, and setRecipient() then makes the selection with it.
    // The network therefore has to be set first.
    model.setNetwork(QStringLiteral("N1"));
    model.setRecipient(QStringLiteral("Bob"));
    EXPECT_EQ(roleValues(model, "message"), (QStringList{"n1 in", "n1 out"}));
    EXPECT_EQ(model.recipient(), QStringLiteral("Bob"));

    // The view keeps the rows of N1 after the network changes. Setting the recipient again, even
    // to the same Bob, makes the new selection, so setRecipient() must not return early when the
    // name is unchanged.
    model.setNetwork(QStringLiteral("N2"));
    EXPECT_EQ(roleValues(model, "message"), (QStringList{"n1 in", "n1 out"}));
    model.setRecipient(QStringLiteral("Bob"));
    EXPECT_EQ(roleValues(model, "message"), QStringList{QStringLiteral("n2 in")});

    // "!Me": every row on the network that is not between Me and itself;
    // the property stays, the signal still comes.
    model.setNetwork(QStringLiteral("N1"));
    model.setRecipient(QStringLiteral("!Me"));
    EXPECT_EQ(model.recipient(), QStringLiteral("Bob"));
    EXPECT_EQ(roleValues(model, "message"), (QStringList{"other", "n1 in", "n1 out"}));
    // One signal for each of the three calls to setRecipient(), including the repeated Bob and the
    // "!Me" that leaves the property alone.
    EXPECT_EQ(changed.count(), 3);

    // A group selection looks at the recipient only. "n1 out" went to Bob and drops out, while
    // both messages sent to Me on N1 remain.
    model.setRecipientGroup(QStringLiteral("Me"));
    EXPECT_EQ(model.recipient(), QStringLiteral("Me"));
    EXPECT_EQ(roleValues(model, "message"), (QStringList{"other", "n1 in"}));
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(ConversationModelTest, ViewKeepsItsConversationAfterStoringAndTrimming) {
    store(QStringLiteral("Carol"), QStringLiteral("Me"), QStringLiteral("carol"), 1,
          QStringLiteral("N"), 50);
    store(QStringLiteral("Dan"), QStringLiteral("GRP"), QStringLiteral("group"), 1,
          QStringLiteral("N"), 40);
    SqlConversationModel model;
    model.setNetwork(QStringLiteral("N"));
    model.setRecipient(QStringLiteral("Bob"));
    // Storing and trimming both have to look beyond the conversation shown. If the selection were
    // not put back afterwards, Carol's message and the group message would appear in Bob's
    // conversation.
    model.newMessage(QStringLiteral("Me"), QStringLiteral("Bob"), QStringLiteral("to bob"), 0,
                     QStringLiteral("--"), QStringLiteral("N"));
    EXPECT_EQ(roleValues(model, "message"), QStringList{QStringLiteral("to bob")});
    model.deleteEventsOlderThan(100);
    EXPECT_EQ(roleValues(model, "message"), QStringList{QStringLiteral("to bob")});

    model.setRecipientGroup(QStringLiteral("GRP"));
    advance(std::chrono::seconds(5));
    model.newMessage(QStringLiteral("Me"), QStringLiteral("GRP"), QStringLiteral("to grp"), 0,
                     QStringLiteral("--"), QStringLiteral("N"));
    model.deleteEventsOlderThan(100);
    // The group view holds what Me sent and what Dan sent, because both went to GRP. The message
    // to Bob stays out although it is on the same network.
    EXPECT_EQ(roleValues(model, "message"), (QStringList{"to grp", "group"}));
}

TEST_F(ConversationModelTest, QuotesSemicolonsAndNonAsciiTravelUnchanged) {
    // Each part tests something a pasted SQL text would trip over: single and double quotes, a
    // semicolon, the two dashes that begin an SQL comment, and letters outside ASCII.
    const QString text = QStringLiteral("it's \"fine\"; 'quoted' -- Grüße 日本");
    SqlConversationModel model;
    model.setNetwork(QStringLiteral("N'1"));
    model.setRecipient(QStringLiteral("O'NEIL"));
    model.newMessage(QStringLiteral("Me"), QStringLiteral("O'NEIL"), text, 0,
                     QStringLiteral("--"), QStringLiteral("N'1"));
    model.newMessage(QStringLiteral("O'NEIL"), QStringLiteral("Me"), QStringLiteral("reply"), 1,
                     QStringLiteral("--"), QStringLiteral("N'1"));
    // The network and the recipient both contain a quote and become part of the selection, so two
    // visible rows show that they were escaped there too. Both messages carry the same clock time,
    // which leaves their order open; that is why the next check asks whether the text is contained
    // and not where.
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_TRUE(roleValues(model, "message").contains(text));
    EXPECT_EQ(messages(QStringLiteral("author = 'Me'")), QStringList{text});
}

// Adds four messages in which the partner is sometimes the author and sometimes the recipient.
// Newest first, the partners are ABC on N2, Bob, xab and ABC on N1, the order the index tests
// expect.
class DistinctModeTest : public ConversationModelTest {
protected:
    void SetUp() override {
        ConversationModelTest::SetUp();
        store(QStringLiteral("Me"), QStringLiteral("ABC"), QStringLiteral("to abc"), 1,
              QStringLiteral("N1"), 60);
        store(QStringLiteral("xab"), QStringLiteral("Me"), QStringLiteral("from xab"), 1,
              QStringLiteral("N1"), 50);
        store(QStringLiteral("Me"), QStringLiteral("Bob"), QStringLiteral("to bob"), 1,
              QStringLiteral("N1"), 40);
        store(QStringLiteral("ABC"), QStringLiteral("Me"), QStringLiteral("abc on n2"), 1,
              QStringLiteral("N2"), 30);
    }
};

TEST_F(DistinctModeTest, StatementIsTheGroupedUnionWithTheMatchClause) {
    SqlConversationModel model;
    // The tests switch the mode on first and then set the match text, and read the statement or
    // the rows only after both.
    model.setDistinct(true);
    model.setFilterMatch(QStringLiteral("AB"));
    // The inner union lists each message under its author and again under its recipient, so
    // grouping by author gives one row for each partner and network, whoever wrote. SQLite takes
    // the plain columns beside a single max() from the row that holds the maximum, so name and
    // text belong to the newest message. The search AB appears in lower case to fit lower(author).
    EXPECT_EQ(model.selectStatement(),
              QStringLiteral(
                  "select \"author\",max(\"timestamp\") as \"timestamp\",\"name\",\"network\","
                  "\"message\" from (select \"author\",\"timestamp\",\"name\",\"network\",\"message\" "
                  "from conversations union select "
                  "\"recipient\",\"timestamp\",\"name\",\"network\",\"message\" from "
                  "conversations order by \"timestamp\" desc) where author != \"Me\" and "
                  "lower(author) like '%ab%' group by \"author\",\"network\" order by "
                  "\"timestamp\" desc"));
    // SQLite reads the double-quoted Me as a text (no column has that name):
    // the statement runs and leaves Me out.
    EXPECT_EQ(roleValues(model, "author"), (QStringList{"ABC", "xab", "ABC"}));
    // The index has other columns than the table, and a role still reads by position: "message" is
    // the fourth role, and the fourth column here is the network.
    EXPECT_EQ(roleValues(model, "message"), (QStringList{"N2", "N1", "N1"}));

    model.setFilterMatch(QString());
    EXPECT_EQ(roleValues(model, "author"), (QStringList{"ABC", "Bob", "xab", "ABC"}));
}

TEST_F(ConversationModelTest, IndexShowsEachPartnersNewestMessageNewestFirst) {
    // A at 10:00 and 12:00, B at 11:30, in both directions and on two
    // networks.
    const struct {
        const char* author;
        const char* recipient;
        const char* message;
        const char* network;
        int age;
    } rows[] = {
        {"A", "Me", "a 10:00", "N1", 7200},  {"Me", "B", "b 11:30", "N1", 1800},
        {"Me", "A", "a 12:00", "N1", 0},     {"A", "Me", "a n2 09:00", "N2", 10800},
        {"C", "Me", "c 08:00", "N1", 14400},
    };
    // The times in the texts are only labels: the row called 12:00 has age 0 and so carries the
    // fixed clock time, and the others lie before it by the matching number of seconds, such as
    // 1800 for 11:30.
    for (const auto& r : rows)
        store(QLatin1String(r.author), QLatin1String(r.recipient), QLatin1String(r.message), 1,
              QLatin1String(r.network), r.age);
    SqlConversationModel model;
    model.setDistinct(true);
    model.setFilterMatch(QString());
    // A appears twice because a group is a partner on one network. The message of 10:00 is
    // missing, as the one of 12:00 on the same network is newer. B is listed although he only
    // received a message.
    EXPECT_EQ(roleValues(model, "author"), (QStringList{"A", "B", "A", "C"}));
    // By position: "status" is the text, "recipient" the time, "message" the network.
    EXPECT_EQ(roleValues(model, "status"),
              (QStringList{"a 12:00", "b 11:30", "a n2 09:00", "c 08:00"}));
    EXPECT_EQ(roleValues(model, "message"), (QStringList{"N1", "N1", "N2", "N1"}));
    EXPECT_EQ(roleValues(model, "recipient").first(), QStringLiteral("2024-03-05T14:32:00Z"));
}

TEST_F(DistinctModeTest, RolesReadTheIndexColumnsByPosition) {
    SqlConversationModel model;
    model.setDistinct(true);
    model.setFilterMatch(QStringLiteral("bob"));
    ASSERT_EQ(model.rowCount(), 1);
    const auto role = [&](const char* name) {
        // Looks up the role number by its name, the way a view asks for it, so the checks below
        // show what a delegate gets in this mode.
        return model.data(model.index(0, 0), model.roleNames().key(name));
    };
    EXPECT_EQ(role("author").toString(), QStringLiteral("Bob"));
    // The second column of the index is the time: 40 seconds before 14:32:00. The third is the
    // stored name, which is why the role "timestamp" gives "--".
    EXPECT_EQ(role("recipient").toString(), QStringLiteral("2024-03-05T14:31:20Z"));
    EXPECT_EQ(role("timestamp").toString(), QStringLiteral("--"));
    EXPECT_EQ(role("message").toString(), QStringLiteral("N1"));
    EXPECT_EQ(role("status").toString(), QStringLiteral("to bob"));
    // The index has five columns, so the sixth and seventh roles point past its end and give an
    // invalid value, not an empty text.
    EXPECT_FALSE(role("name").isValid());
    EXPECT_FALSE(role("network").isValid());
}

TEST_F(DistinctModeTest, DeletingAConversationKeepsOtherNetworksAndGroupTraffic) {
    store(QStringLiteral("ABC"), QStringLiteral("Me"), QStringLiteral("abc on n1"), 1,
          QStringLiteral("N1"), 20);
    store(QStringLiteral("ABC"), QStringLiteral("GRP"), QStringLiteral("abc to grp"), 1,
          QStringLiteral("N1"), 15);
    store(QStringLiteral("Me"), QStringLiteral("ABC"), QStringLiteral("to abc n2"), 1,
          QStringLiteral("N2"), 10);
    SqlConversationModel model;
    model.setDistinct(true);
    model.setFilterMatch(QString());
    // Removes what passed between Me and ABC on N1 in either direction: "to abc" and "abc on n1".
    // The message from ABC to GRP is on the same network but belongs to the group, and the two
    // messages on N2 are another conversation.
    model.deleteConversation(QStringLiteral("ABC"), QStringLiteral("N1"));
    EXPECT_EQ(messages(), (QStringList{"from xab", "to bob", "abc on n2", "abc to grp",
                                       "to abc n2"}));
    // The delete has to leave the model in distinct mode, with the index statement still in use.
    EXPECT_TRUE(model.selectStatement().startsWith(QStringLiteral("select \"author\",max(")));
    model.setFilterMatch(QStringLiteral("abc"));
    // The database picks the row that stands for a group, so the order of
    // the two is not fixed.
    QStringList networks = roleValues(model, "message");
    networks.sort();
    // ABC is still listed on N1 after the delete, because the message to the group was written by
    // ABC and forms a group of its own there.
    EXPECT_EQ(networks, (QStringList{"N1", "N2"}));
}

}  // namespace
