// Text in the stores that the engine did not write itself. A value another
// program or an older file stored with bytes that are not UTF-8 still reads
// back in a reply that parses; a name from a request that holds a line feed
// stays inside its one log line.

#include <gmock/gmock.h>

#include <functional>

#include "addressdbctrlmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "bus/clock.h"
#include "bus/wire_text.h"
#include "channeldbctrlmsg.pb.h"
#include "db_fixture.h"
#include "lqadbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace dbtest {
namespace {

using namespace std::string_literals;
using texts_t = std::vector<std::string>;

// SQL text of a value as stored bytes, whatever they hold.
std::string sql_text(const std::string& raw) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // "A\xFFZ" becomes CAST(X'41FF5A' AS TEXT): the statement stays plain ASCII, needs no quoting,
    // and SQLite keeps the blob's bytes as text without checking them.
    std::string out = "CAST(X'";
    // The unsigned char matters: as a signed char 0xFF is -1, and c >> 4 would then index before
    // the table. Here it gives 15 and 15, "FF".
    for (const unsigned char c : raw) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out + "' AS TEXT)";
}

// One store's request pair.
struct request_pair {
    std::mutex& lock;
    mailbox::mailbox& req;
    mailbox::mailbox& rep;
};

// All the mailboxes have one type, so the compiler does not notice a lock or mailbox taken from
// another store; the three must belong together.
const request_pair settings_pair{mailbox::settingsdb_ctrl_lock, mailbox::settingsdb_ctrl_req,
                                 mailbox::settingsdb_ctrl_rep};
const request_pair channel_pair{mailbox::channeldb_ctrl_lock, mailbox::channeldb_ctrl_req,
                                mailbox::channeldb_ctrl_rep};
const request_pair network_pair{mailbox::networkdb_ctrl_lock, mailbox::networkdb_ctrl_req,
                                mailbox::networkdb_ctrl_rep};
const request_pair alenet_pair{mailbox::alenetdb_ctrl_lock, mailbox::alenetdb_ctrl_req,
                               mailbox::alenetdb_ctrl_rep};
const request_pair address_pair{mailbox::addressdb_ctrl_lock, mailbox::addressdb_ctrl_req,
                                mailbox::addressdb_ctrl_rep};
const request_pair lqa_pair{mailbox::lqadb_ctrl_lock, mailbox::lqadb_ctrl_req,
                            mailbox::lqadb_ctrl_rep};

// A request of `type`, completed by `fill`, as its bytes.
template <class Msg>
std::string request_bytes(MessageType type, const std::function<void(Msg&)>& fill = {}) {
    Msg m;
    m.set_type(type);
    if (fill) fill(m);
    return m.SerializeAsString();
}

class StoredText : public OpenDatabaseTest {
protected:
    // The reply to a request; it must parse and answer OK.
    template <class Msg>
    static Msg reply_to(const request_pair& pair, MessageType type,
                        const std::function<void(Msg&)>& fill = {}) {
        // EXPECT is used since a function with a return value cannot use ASSERT. After a failed
        // parse the caller gets whatever was read, so the read functions must check a list's size
        // before they index it.
        Msg reply;
        EXPECT_TRUE(reply.ParseFromString(
            ask(pair.lock, pair.req, pair.rep, request_bytes<Msg>(type, fill))))
            << "the reply does not parse";
        EXPECT_EQ(reply.type(), OK);
        return reply;
    }
};

// One store: the row to put behind its back (`v` is the value's SQL) and the
// texts of the reply that reads it back.
struct store_case {
    const char* file;
    const char* table;
    // Returns the parenthesised tuple that follows VALUES, with v in each column whose text read
    // hands back: two for CHANNEL, four for ALENET.
    std::function<std::string(const std::string& v)> row;
    std::function<texts_t()> read;
};

TEST_F(StoredText, EveryStoreAnswersStrayBytesReadably) {
    // The inserts name no columns, so a row lists its values in the table's column order and
    // number; a change to a table's columns needs the matching change here.
    const store_case cases[] = {
        {"settings.db", "SETTINGS", [](auto& v) { return "('hostile'," + v + ")"; },
         [] {
             const auto r = reply_to<SettingsDbCtrlMsg>(
                 settings_pair, GET_SETTING, [](auto& m) { m.set_config_name("hostile"); });
             return texts_t{r.config_value()};
         }},
        {"channel.db", "CHANNEL", [](auto& v) { return "(" + v + ",7102000," + v + ",1,1,0,0,0)"; },
         [] {
             const auto r = reply_to<ChannelDbCtrlMsg>(channel_pair, GET_CHANNELS);
             // If the row is missing, a text that matches none of the hostile values is returned
             // instead of indexing an empty list, and the comparison in the loop then fails with
             // it in the message.
             if (r.channels_size() != 1) return texts_t{"one channel expected"};
             return texts_t{r.channels(0).name(), r.channels(0).mode()};
         }},
        {"network.db", "NETWORK",
         [](auto& v) { return "(" + v + ",1,0,0,0," + v + ",0,1,0," + v + ")"; },
         [] {
             const auto r = reply_to<NetworkDbCtrlMsg>(network_pair, GET_NETWORKS);
             if (r.networks_size() != 1) return texts_t{"one network expected"};
             const auto& n = r.networks(0);
             return texts_t{n.name(), n.report_sys(), n.channels()};
         }},
        {"alenet.db", "ALENET",
         [](auto& v) { return "(" + v + "," + v + "," + v + ",0,0," + v + ")"; },
         [] {
             const auto r = reply_to<AleNetDbCtrlMsg>(alenet_pair, GET_NETS);
             if (r.nets_size() != 1) return texts_t{"one net expected"};
             const auto& n = r.nets(0);
             return texts_t{n.name(), n.address(), n.network(), n.members()};
         }},
        {"address.db", "ADDRESS", [](auto& v) { return "(" + v + "," + v + ",1)"; },
         [] {
             const auto r = reply_to<AddressDbCtrlMsg>(address_pair, GET_ADDRESSES);
             if (r.addresses_size() != 1) return texts_t{"one address expected"};
             return texts_t{r.addresses(0).address(), r.addresses(0).network()};
         }},
        {"lqa.db", "LQA",
         [](auto& v) {
             // The row is stamped with the current time, to match a query that asks for one day;
             // K1ABC and 7102000 likewise repeat the address and frequency that the query names.
             return "(" + std::to_string(bus::now_ms()) + ",'K1ABC'," + v + ",7102000,0,30," + v +
                    ")";
         },
         [] {
             const auto r = reply_to<LqaDbCtrlMsg>(lqa_pair, LQA_GET_SORTED, [](auto& m) {
                 m.set_address("K1ABC");
                 m.add_freqs(7102000);
                 m.set_days(1);
                 m.set_window_hours(24);
             });
             if (r.sorted_lqas_size() != 1) return texts_t{"one estimate expected"};
             return texts_t{r.sorted_lqas(0).name(), r.sorted_lqas(0).source_addr()};
         }},
    };
    // The first two and the last are not valid UTF-8; the NUL and line feed texts are. The s
    // suffix keeps the NUL: without it the string would be just "N".
    const std::string hostile[] = {"A\xFFZ", "\xC3\x28", "N\0L"s, "line\nfeed",
                                   std::string(2048, '\x80')};
    for (const auto& c : cases) {
        for (const auto& raw : hostile) {
            SCOPED_TRACE(std::string(c.table) + " holding " + bus::to_wire_text(raw).substr(0, 16));
            // The reads expect exactly one record, so the row of the previous round, and any the
            // store began with, go first.
            exec(c.file, std::string("DELETE FROM ") + c.table + ";");
            exec(c.file,
                 std::string("INSERT INTO ") + c.table + " VALUES" + c.row(sql_text(raw)) + ";");
            for (const auto& text : c.read()) {
                EXPECT_EQ(text, bus::to_wire_text(raw));
                // The expected text comes from to_wire_text itself, so this second check is what
                // pins down that valid UTF-8 comes back byte for byte.
                if (bus::is_valid_utf8(raw)) {
                    EXPECT_EQ(text, raw);
                }
            }
        }
    }
    // Looked at once, after six stores times five values: reading such text back logs nothing.
    EXPECT_THAT(texts(take_log()), ::testing::IsEmpty());
}

// A name from a request (the user interface, a remote site) holding a line
// feed must not forge a second log line when its delete fails.
TEST_F(StoredText, ANameWithALineFeedStaysInItsOneLogLine) {
    const std::string forged = "a\nINFO forged";
    // The SQL spelling of the same text, with char(10) for the line feed. The two must agree, or
    // the delete would match no row and the trigger below would not fire.
    const std::string stored = "'a' || char(10) || 'INFO forged'";
    // Shared by the three messages whose key field is set with set_name; the settings and address
    // requests fill fields of other names.
    const auto name = [&](auto& m) { m.set_name(forged); };
    struct delete_case {
        const char* file;
        const char* table;
        std::string row;
        request_pair pair;
        std::string request;
        // The line feed is expected as the four characters \x0A, so the name's second half stays
        // on the same line.
        std::string line;
    };
    const delete_case cases[] = {
        {"settings.db", "SETTINGS", "(" + stored + ",'1')", settings_pair,
         request_bytes<SettingsDbCtrlMsg>(DELETE_SETTING,
                                          [&](auto& m) { m.set_config_name(forged); }),
         "Failed to delete setting a\\x0AINFO forged"},
        {"channel.db", "CHANNEL", "(" + stored + ",7102000,'USB',1,1,0,0,0)", channel_pair,
         request_bytes<ChannelDbCtrlMsg>(DELETE_CHANNEL, name),
         "Failed to delete channel a\\x0AINFO forged"},
        {"network.db", "NETWORK", "(" + stored + ",1,0,0,0,'None',0,1,0,'')", network_pair,
         request_bytes<NetworkDbCtrlMsg>(DELETE_NETWORK, name),
         "Failed to delete network a\\x0AINFO forged"},
        {"alenet.db", "ALENET", "(" + stored + ",'NET','HF',0,0,'')", alenet_pair,
         request_bytes<AleNetDbCtrlMsg>(DELETE_NET, name),
         "Failed to delete network a\\x0AINFO forged"},
        {"address.db", "ADDRESS", "(" + stored + "," + stored + ",1)", address_pair,
         request_bytes<AddressDbCtrlMsg>(DELETE_ADDRESS,
                                         [&](auto& m) {
                                             m.set_address(forged);
                                             m.set_network(forged);
                                         }),
         "Failed to delete address a\\x0AINFO forged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        exec(c.file, std::string("INSERT INTO ") + c.table + " VALUES" + c.row + ";");
        // A BEFORE DELETE trigger runs per row, so it takes the row inserted above to make the
        // DELETE fail. The fixed name refuse can be reused because each case has its own database
        // file.
        exec(c.file, std::string("CREATE TRIGGER refuse BEFORE DELETE ON ") + c.table +
                         " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        ask(c.pair.lock, c.pair.req, c.pair.rep, c.request);
        const auto log = take_log();
        // ASSERT keeps log[0] from being read when the log is empty.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].level, "ERROR");
        EXPECT_EQ(log[0].text, c.line);
    }
}

}  // namespace
}  // namespace dbtest
