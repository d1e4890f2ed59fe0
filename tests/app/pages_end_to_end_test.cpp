// Settings and activity pages with the real window, bridge, engine and
// databases, the whole program in the test's process: what an operator
// does on a page lands in the engine's store, and what the engine reports
// lands in the page's lists.

#include <QAbstractItemModel>
#include <QJSValue>
#include <QQmlContext>
#include <QQmlExpression>

#include <atomic>
#include <chrono>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <linux/capability.h>
#include <sys/syscall.h>

#include <map>
#include <mutex>
#include <vector>
#include <string>

#include "app/backend_stub_qt.h"
#include "audio/operator_audioif.h"
#include "backendmsg.pb.h"
#include "bus/registry.h"
#include "database/database.h"
#include "database/default_settings.h"
#include "decodermsg.pb.h"
#include "in_process.h"
#include "linkcontrollerrxmsg.pb.h"
#include "net/activity_reports.h"
#include "net/loopback_ports.h"
#include "program_fixture.h"

namespace apptest {
namespace {

QObject* child(QObject* parent, const char* name) {
    return parent ? parent->findChild<QObject*>(QString::fromLatin1(name)) : nullptr;
}

// A list property of QML (a JavaScript array or a variant list).
QVariantList list_of(const QVariant& v) {
    if (v.canConvert<QJSValue>()) return v.value<QJSValue>().toVariant().toList();
    return v.toList();
}

// What the bridge's receiving thread hands to the test, read on the GUI
// thread. Lists the bridge builds are taken where they are emitted (a
// direct connection) under a lock of the test's own: a queued connection
// would hand them over through Qt's internal locking, which ThreadSanitizer
// cannot see, and report every later read as a race.
template <typename T>
class handed_over {
public:
    template <typename Fn>
    void update(Fn fn) {
        std::lock_guard<std::mutex> guard(lock_);
        fn(value_);
    }
    T get() const {
        std::lock_guard<std::mutex> guard(lock_);
        return value_;
    }

private:
    mutable std::mutex lock_;
    T value_;
};

// Pushes `url` onto the window's settings stack; the page pushed.
QObject* push_settings_page(QObject* window, const QString& url) {
    QObject* stack = child(window, "settingsStack");
    if (!stack) return nullptr;
    QQmlExpression push(qmlContext(stack), stack,
                        QStringLiteral("settingsStack.push('%1', {}, StackView.Immediate)").arg(url));
    const QVariant page = push.evaluate();
    EXPECT_FALSE(push.hasError()) << push.error().toString().toStdString();
    return page.value<QObject*>();
}

// The first step of a page's script: once the window has its
// configuration, `url` is pushed and kept in `page`.
script_step open_when_ready(const loaded_ui& ui, const QString& url, std::shared_ptr<QObject*> page) {
    QObject* root = ui.root;
    QObject* window = ui.window;
    return [=] {
        if (!root->property("initialized").toBool()) return false;
        *page = push_settings_page(window, url);
        return *page != nullptr;
    };
}

// Stores an ALE network over `channels` (scanned, dwell 500 ms) with
// `own` as the station's primary address on it, and asks for the lists
// the window shows.
void store_ale_network(QObject* bridge, const QString& name, const QString& channels, const QString& own) {
    QMetaObject::invokeMethod(bridge, "newNetwork", Q_ARG(QString, name), Q_ARG(int, 500), Q_ARG(int, 6),
                              Q_ARG(int, 0), Q_ARG(int, 0), Q_ARG(QString, QString()), Q_ARG(bool, false),
                              Q_ARG(bool, true), Q_ARG(bool, false), Q_ARG(QString, channels));
    QMetaObject::invokeMethod(bridge, "newAddress", Q_ARG(QString, own), Q_ARG(QString, name), Q_ARG(int, 1));
    QMetaObject::invokeMethod(bridge, "getChannels");
    QMetaObject::invokeMethod(bridge, "getNetworks");
    QMetaObject::invokeMethod(bridge, "getAllAddresses");
}

// A script step: once the window is up, stores `channel` on 7102 kHz and the
// ALE network ALE1 over it with `own` as the station's address there.
bool store_ale1_once_up(QObject* root, QObject* bridge, const QString& channel, const QString& own) {
    if (!root->property("initialized").toBool()) return false;
    store_channel(bridge, channel, 7102000.0);
    store_ale_network(bridge, QStringLiteral("ALE1"), channel, own);
    return true;
}
// Whether the window lists `channel` and a network over it.
bool ale1_listed(QObject* root, const QString& channel) {
    return list_of(root->property("networkChannels")).contains(channel) &&
           list_of(root->property("channelNames")).contains(channel);
}

// Chooses `text` in a combo box as the operator would.
bool choose(QObject* combo, const QString& text) {
    int index = -1;
    if (!combo || !QMetaObject::invokeMethod(combo, "find", Q_RETURN_ARG(int, index), Q_ARG(QString, text)) ||
        index < 0)
        return false;
    combo->setProperty("currentIndex", index);
    return QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, index));
}

// The engine's settings replies, the latest per key. The pages ask for
// the same keys on opening: `ask` requests the keys and then a key no page
// reads, whose answer (`answered`) comes after theirs, since the settings
// store serves its requests in order.
struct setting_replies {
    std::map<std::string, std::string> values;
    static constexpr const char* marker = "endToEndMarker";
    void connect(backend_stub_qt& bridge) {
        // Replies are emitted on the bridge's receiving thread; the bridge
        // as context hands them to the GUI thread, which reads `values`.
        QObject::connect(&bridge, &backend_stub_qt::settingsDbGetSetting, &bridge,
                         [this](const QVariant& name, const QVariant& value) {
                             values[name.toString().toStdString()] = value.toString().toStdString();
                         });
    }
    void ask(backend_stub_qt* bridge, std::initializer_list<const char*> keys) {
        values.erase(marker);
        for (const char* key : keys)
            QMetaObject::invokeMethod(bridge, "getSetting", Q_ARG(QString, QString::fromLatin1(key)));
        QMetaObject::invokeMethod(bridge, "getSetting", Q_ARG(QString, QString::fromLatin1(marker)));
    }
    bool answered() const { return values.count(marker) > 0; }
};

// "Save and Test" for a radio the serial driver does not know: the engine
// falls back to no radio, stores what the page sent, and the test ends
// without a transmission since no channel is set up. A tune command typed
// on the tuner group lands in the store as well.
TEST(PagesEndToEnd, RadioSaveAndTestThroughTheEngine) {
    program_env env;
    env.store_loopback_settings();
    env.enter();

    bool finished = false;
    QString status;
    setting_replies replies;
    shell::shell_hooks hooks;
    hooks.loaded = [&](QQmlApplicationEngine& engine, backend_stub_qt& bridge) {
        const loaded_ui ui = find_ui(engine);
        ASSERT_TRUE(ui.root && ui.window && ui.quit);
        replies.connect(bridge);
        backend_stub_qt* b = &bridge;
        auto page = std::make_shared<QObject*>(nullptr);
        play_script(ui.root, ui.quit, {
            open_when_ready(ui, QStringLiteral("qrc:/qml/RadioSettingsPage.qml"), page),
            [=] {
                QObject* combo = child(*page, "radioCombo");
                if (!combo || combo->property("count").toInt() == 0) return false;
                // A loaded machine may answer slower than a radio must.
                child(*page, "radioControlGroup")->setProperty("responseTimeoutMs", 60000);
                EXPECT_TRUE(choose(combo, QStringLiteral("SDRExample")));
                return QMetaObject::invokeMethod(child(*page, "saveAndTestButton"), "clicked");
            },
            [=, &status, &replies] {
                QObject* group = child(*page, "radioControlGroup");
                if (group->property("testing").toBool()) return false;
                status = group->property("testStatus").toString();
                QObject* field = child(child(*page, "tunerGroup"), "tuneCommand");
                field->setProperty("text", QStringLiteral("TUNE"));
                QMetaObject::invokeMethod(field, "editingFinished");
                // Requests are served in order: these answers follow the stores.
                replies.ask(b, {"radioType", "pttMethod", "tunerCtrlTuneCmd"});
                return true;
            },
            [&replies] { return replies.answered(); },
        }, finished);
    };

    EXPECT_EQ(run_quietly(hooks), 0);
    ASSERT_TRUE(finished);
    EXPECT_EQ(status.toStdString(), "Test complete.\nNOTE: test PTT after you setup channels!");
    EXPECT_EQ(replies.values["radioType"], "SDRExample@FF");
    EXPECT_EQ(replies.values["pttMethod"], "CAT");
    EXPECT_EQ(replies.values["tunerCtrlTuneCmd"], "TUNE");
    EXPECT_TRUE(contains(read_text(env.work / "debug.log"), "change radio failed"));
}

// The modem's input chosen on the audio page: stored, and the sound card
// reopened on PortAudio's test devices.
TEST(PagesEndToEnd, ModemInputOpensTheTestDevice) {
    program_env env;
    env.store_loopback_settings();
    env.enter();

    bool finished = false;
    int good_after_choice = 0;
    setting_replies replies;
    shell::shell_hooks hooks;
    hooks.loaded = [&](QQmlApplicationEngine& engine, backend_stub_qt& bridge) {
        const loaded_ui ui = find_ui(engine);
        ASSERT_TRUE(ui.root && ui.window && ui.quit);
        replies.connect(bridge);
        backend_stub_qt* b = &bridge;
        auto counting = std::make_shared<bool>(false);
        QObject::connect(&bridge, &backend_stub_qt::audioInterfaceGood, &bridge,
                         [counting, &good_after_choice] {
                             if (*counting) ++good_after_choice;
                         });
        auto page = std::make_shared<QObject*>(nullptr);
        play_script(ui.root, ui.quit, {
            open_when_ready(ui, QStringLiteral("qrc:/qml/AudioSettingsPage.qml"), page),
            [=] {
                QObject* output = child(*page, "modemOutputCombo");
                QObject* input = child(*page, "modemInputCombo");
                if (output->property("count").toInt() == 0 || input->property("count").toInt() == 0)
                    return false;
                EXPECT_TRUE(choose(output, QStringLiteral("ulmar_testx")));
                *counting = true;
                EXPECT_TRUE(choose(input, QStringLiteral("ulmar_test")));
                return true;
            },
            [&good_after_choice, &replies, b] {
                if (good_after_choice == 0) return false;
                replies.ask(b, {"audioInputDevice"});
                return true;
            },
            [&replies] { return replies.answered(); },
        }, finished);
    };

    EXPECT_EQ(run_quietly(hooks), 0);
    ASSERT_TRUE(finished);
    EXPECT_GE(good_after_choice, 1);
    EXPECT_EQ(replies.values["audioInputDevice"], "ulmar_test");
}

// A selective call heard by the engine's side of the link adds one row to
// All Activity; a band with transmit off, stored on the band page, turns
// transmit off on the engine's channel inside it.
TEST(PagesEndToEnd, HeardCallAndBandEnablesReachTheirTables) {
    program_env env;
    env.store_loopback_settings();
    env.enter();

    bool finished = false;
    int rows_before = -1, rows_after = -1;
    handed_over<QVariantList> channel_lists;
    shell::shell_hooks hooks;
    hooks.loaded = [&](QQmlApplicationEngine& engine, backend_stub_qt& bridge) {
        const loaded_ui ui = find_ui(engine);
        ASSERT_TRUE(ui.root && ui.window && ui.quit);
        QObject::connect(
            &bridge, &backend_stub_qt::channelDbGetChannels, &bridge,
            [&channel_lists](const QVariantList& names, const QVariantList& frequencies, const QVariantList&,
                             const QVariantList&, const QVariantList&, const QVariantList& rx,
                             const QVariantList& tx, const QVariantList&) {
                channel_lists.update([&](QVariantList& l) { l = {names, frequencies, rx, tx}; });
            },
            Qt::DirectConnection);
        backend_stub_qt* b = &bridge;
        QObject* root = ui.root;
        QObject* window = ui.window;
        auto* activity = qobject_cast<QAbstractItemModel*>(child(root, "allActivityModel"));
        ASSERT_NE(activity, nullptr);
        auto band_tx = [&channel_lists] {
            const QVariantList last_channels = channel_lists.get();
            if (last_channels.size() != 4) return QVariant();
            const int i = list_of(last_channels[0]).indexOf(QStringLiteral("CH40"));
            return i < 0 ? QVariant() : list_of(last_channels[3]).value(i);
        };
        play_script(root, ui.quit, {
            [=, &rows_before] {
                if (!root->property("initialized").toBool()) return false;
                rows_before = activity->rowCount();
                LinkControllerRxMsg call;
                call.set_type(LCRX_CCIR_493_4_SELECTIVE);
                call.set_from_address("1234");
                call.set_to_address("5678");
                call.set_frequency(7102000.0);
                call.set_channel_name("CH1");
                call.set_network_name("NET");
                BackendMsg envelope;
                envelope.set_type(LCRX_CCIR_493_4_SELECTIVE);
                envelope.set_payload(call.SerializeAsString());
                const std::string bytes = envelope.SerializeAsString();
                b->backend_recv(bytes.data(), static_cast<uint32_t>(bytes.size()));
                return true;
            },
            [=, &rows_after] {
                if (activity->rowCount() == rows_before) return false;
                rows_after = activity->rowCount();
                store_channel(b, QStringLiteral("CH40"), 7100000.0);
                QMetaObject::invokeMethod(b, "getChannels");
                return true;
            },
            [=] {
                if (!list_of(root->property("channelNames")).contains(QStringLiteral("CH40"))) return false;
                QObject* page = push_settings_page(window, QStringLiteral("qrc:/qml/BandSettingsPage.qml"));
                QVariant error;
                EXPECT_TRUE(QMetaObject::invokeMethod(
                    page, "saveBand", Q_RETURN_ARG(QVariant, error), Q_ARG(QVariant, QStringLiteral("40m")),
                    Q_ARG(QVariant, QStringLiteral("7000")), Q_ARG(QVariant, QStringLiteral("7300")),
                    Q_ARG(QVariant, true), Q_ARG(QVariant, false), Q_ARG(QVariant, true)));
                EXPECT_EQ(error.toString().toStdString(), "");
                return true;
            },
            [=] {
                const QVariant tx = band_tx();
                return tx.isValid() && !tx.toBool();
            },
        }, finished);
    };

    EXPECT_EQ(run_quietly(hooks), 0);
    ASSERT_TRUE(finished);
    EXPECT_EQ(rows_after, rows_before + 1);
}

// A message typed with no channel chosen: Send opens the channel drawer,
// the channel chosen there carries the call, which the link controller
// puts on the air on that channel (its call status names it), and the
// message is recorded as the operator's.
TEST(PagesEndToEnd, MessageFromTheChannelDrawerReachesTheLinkController) {
    program_env env;
    env.store_loopback_settings();
    env.enter();

    bool finished = false;
    handed_over<QStringList> call_channels;
    QString recorded;
    shell::shell_hooks hooks;
    hooks.loaded = [&](QQmlApplicationEngine& engine, backend_stub_qt& bridge) {
        const loaded_ui ui = find_ui(engine);
        ASSERT_TRUE(ui.root && ui.window && ui.quit);
        QObject::connect(
            &bridge, &backend_stub_qt::callStatus, &bridge,
            [&call_channels](const QVariantList& status) {
                call_channels.update([&](QStringList& l) { l.append(status.value(9).toString()); });
            },
            Qt::DirectConnection);
        backend_stub_qt* b = &bridge;
        QObject* root = ui.root;
        QObject* window = ui.window;
        QObject* page = child(root, "conversationPage");
        ASSERT_NE(page, nullptr);
        auto evaluate = [](QObject* scope, const QString& script) {
            QQmlExpression e(qmlContext(scope), scope, script);
            const QVariant v = e.evaluate();
            EXPECT_FALSE(e.hasError()) << e.error().toString().toStdString();
            return v;
        };
        play_script(root, ui.quit, {
            [=] { return store_ale1_once_up(root, b, QStringLiteral("CH7"), QStringLiteral("K9OP")); },
            [=] {
                if (!ale1_listed(root, QStringLiteral("CH7"))) return false;
                evaluate(window, QStringLiteral("launchMessage('Bob', 'ALE1', 'K1ABC', 'None', 'ALE')"));
                child(page, "messageField")->setProperty("text", QStringLiteral("hello"));
                return QMetaObject::invokeMethod(child(page, "sendButton"), "clicked");
            },
            [=] {
                QObject* drawer = child(page, "convChannelDrawer");
                if (!drawer->property("opened").toBool()) return false;
                EXPECT_EQ(list_of(evaluate(drawer, QStringLiteral("(function() { var n = [];"
                    " for (var i = 0; i < channelSelectModel.count; i++) n.push(channelSelectModel.get(i).name);"
                    " return n })()"))), QVariantList{QStringLiteral("CH7")});
                evaluate(drawer, QStringLiteral("choose('CH7')"));
                return true;
            },
            [&call_channels] { return !call_channels.get().isEmpty(); },
            [=, &recorded] {
                recorded = evaluate(root, QStringLiteral("(function() { convModel.setNetwork('ALE1');"
                    " convModel.setRecipient('K1ABC'); var i = convModel.index(0, 0);"
                    " return convModel.data(i, 256) + ' ' + convModel.data(i, 259) })()")).toString();
                return true;
            },
        }, finished);
    };

    EXPECT_EQ(run_quietly(hooks), 0);
    ASSERT_TRUE(finished);
    EXPECT_EQ(call_channels.get().value(0).toStdString(), "CH7");
    EXPECT_EQ(recorded.toStdString(), "Me HELLO");
}

// HTTP requests taken on a loopback port, each answered 200, the first one
// kept: what an HFLink report posts. Serves on a thread of its own until it
// goes.
class loopback_capture {
public:
    loopback_capture() : fd_(net::bind_loopback(SOCK_STREAM, 0)) {
        if (fd_ >= 0 && ::listen(fd_, 4) == 0) port_ = net::bound_port(fd_);
        worker_ = std::thread([this] { serve(); });
    }
    ~loopback_capture() {
        stop_ = true;
        worker_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }
    bool taken() const { return taken_; }
    std::string request() const {
        std::lock_guard<std::mutex> guard(lock_);
        return request_;
    }

private:
    void serve() {
        while (!stop_ && port_ != 0) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            std::string text;
            char buffer[4096];
            // Headers, then the body the form's length announces.
            for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
                text.append(buffer, static_cast<std::size_t>(n));
                const std::size_t head = text.find("\r\n\r\n");
                const std::size_t length = text.find("Content-Length: ");
                if (head != std::string::npos && length != std::string::npos &&
                    text.size() >= head + 4 + std::stoul(text.substr(length + 16)))
                    break;
            }
            if (!taken_) {
                std::lock_guard<std::mutex> guard(lock_);
                request_ = text;
                taken_ = true;
            }
            const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            ::send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int fd_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> taken_{false};
    mutable std::mutex lock_;
    std::string request_;
    std::thread worker_;
};

// The HFLink host typed on the Other page is stored by the engine, which
// posts its HFLink lines there from then on (here a loopback port).
TEST(PagesEndToEnd, HfLinkHostFromTheOtherPageReceivesTheReports) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(name);
    program_env env;
    env.store_loopback_settings();
    env.enter();
    loopback_capture hflink;
    ASSERT_NE(hflink.port(), 0);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(hflink.port());

    bool finished = false;
    setting_replies replies;
    shell::shell_hooks hooks;
    hooks.loaded = [&](QQmlApplicationEngine& engine, backend_stub_qt& bridge) {
        const loaded_ui ui = find_ui(engine);
        ASSERT_TRUE(ui.root && ui.window && ui.quit);
        replies.connect(bridge);
        backend_stub_qt* b = &bridge;
        auto page = std::make_shared<QObject*>(nullptr);
        play_script(ui.root, ui.quit, {
            open_when_ready(ui, QStringLiteral("qrc:/qml/OtherSettingsPage.qml"), page),
            [=] {
                QObject* field = child(*page, "hfLinkHostField");
                if (!field || !field->property("enabled").toBool()) return false;
                field->setProperty("text", host);
                return QMetaObject::invokeMethod(field, "editingFinished");
            },
            [=, &replies] {
                replies.ask(b, {"hfLinkReportHost"});
                return true;
            },
            [=, &replies] {
                if (!replies.answered()) return false;
                if (replies.values["hfLinkReportHost"] != host.toStdString()) {
                    replies.ask(b, {"hfLinkReportHost"});
                    return false;
                }
                return true;
            },
            // The engine follows the stored change on its own thread: a
            // report started before it did posts nothing, so ask again.
            [&hflink] {
                if (net::running_reports() == 0)
                    net::hflink_report_linked("ulmar/0.9.8.7 (Windows NT 10.0; Win64; x64)", "W1AW",
                                              "NET1", 7102000.0, 5);
                return hflink.taken();
            },
        }, finished);
    };

    EXPECT_EQ(run_quietly(hooks), 0);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(net::wait_for_reports(60000));
    const std::string request = hflink.request();
    EXPECT_EQ(request.rfind("POST /log/postit.php HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("Host: " + host.toStdString()), std::string::npos) << request;
    EXPECT_NE(request.find("LINKED"), std::string::npos) << request;
    EXPECT_NE(request.find("W1AW"), std::string::npos) << request;
}

// Calls a page function that answers "" when it sent its requests.
void expect_saved(QObject* page, const char* function, std::vector<QVariant> args) {
    QVariant error;
    QGenericArgument a[6];
    for (std::size_t i = 0; i < args.size() && i < 6; ++i) a[i] = Q_ARG(QVariant, args[i]);
    EXPECT_TRUE(QMetaObject::invokeMethod(page, function, Q_RETURN_ARG(QVariant, error), a[0], a[1], a[2],
                                          a[3], a[4], a[5]))
        << function;
    EXPECT_EQ(error.toString().toStdString(), "") << function;
}

// A fresh station set up on its pages: a channel and an ALE network over
// it reach the engine's stores (the window's lists are their answers) and
// the channel drawer lists the network's channel; decoding CCIR 493-4
// switched on reaches the modem at once, and the data server's protocol
// chosen on the 110 page is the one the engine starts with next time.
TEST(PagesEndToEnd, AFreshStationIsSetUpOnItsPages) {
    program_env env;
    env.store_loopback_settings();
    env.enter();

    bool finished = false;
    QStringList drawer_rows;
    setting_replies replies;
    shell::shell_hooks hooks;
    hooks.loaded = [&](QQmlApplicationEngine& engine, backend_stub_qt& bridge) {
        const loaded_ui ui = find_ui(engine);
        ASSERT_TRUE(ui.root && ui.window && ui.quit);
        replies.connect(bridge);
        backend_stub_qt* b = &bridge;
        QObject* root = ui.root;
        QObject* window = ui.window;
        auto page = std::make_shared<QObject*>(nullptr);
        auto loaded = [page](const char* control) {
            QObject* c = child(*page, control);
            return c && c->property("enabled").toBool();
        };
        play_script(root, ui.quit, {
            open_when_ready(ui, QStringLiteral("qrc:/qml/ChannelSettingsPage.qml"), page),
            [=] {
                QMetaObject::invokeMethod(*page, "openNew");
                expect_saved(*page, "save", {QStringLiteral("CH9"), QStringLiteral("7102.5"), QStringLiteral("USB"),
                                             true, QVariantList{}, QVariantMap{{"scan", true}, {"traffic", false}}});
                *page = push_settings_page(window, QStringLiteral("qrc:/qml/NetworkSettingsPage.qml"));
                const QVariantMap network{{"name", "NET9"}, {"type", 6}, {"scan", true}, {"dwell", 300},
                                          {"sound", 0}, {"preamble", 10}, {"report", "None"},
                                          {"voice", false}, {"tx", true}, {"filter", false},
                                          {"channels", QVariantList{"CH9"}}};
                QMetaObject::invokeMethod(*page, "openNew");
                expect_saved(*page, "save", {network});
                return true;
            },
            [=, &drawer_rows] {
                if (!list_of(root->property("networkNames")).contains(QStringLiteral("NET9")) ||
                    !list_of(root->property("channelNames")).contains(QStringLiteral("CH9")))
                    return false;
                root->setProperty("selectedCallNetwork", QStringLiteral("NET9"));
                EXPECT_TRUE(QMetaObject::invokeMethod(child(window, "callSelectDrawer"), "load"));
                auto* rows = qobject_cast<QAbstractItemModel*>(child(root, "channelSelectModel"));
                EXPECT_NE(rows, nullptr);
                for (int r = 0; rows && r < rows->rowCount(); ++r)
                    drawer_rows << rows->data(rows->index(r, 0), rows->roleNames().key("name")).toString();
                *page = push_settings_page(window, QStringLiteral("qrc:/qml/CCIRSettingsPage.qml"));
                return true;
            },
            [=] {
                if (!loaded("selCallBox")) return false;
                QObject* box = child(*page, "selCallBox");
                box->setProperty("checked", true);
                QMetaObject::invokeMethod(box, "toggled");
                *page = push_settings_page(window, QStringLiteral("qrc:/qml/Ms110SettingsPage.qml"));
                return true;
            },
            [=, &replies] {
                if (!loaded("protocolChoice")) return false;
                QObject* combo = child(*page, "protocolChoice")->property("combo").value<QObject*>();
                EXPECT_TRUE(choose(combo, QStringLiteral("STANAG-5066")));
                replies.ask(b, {"modemDataServerProtocol", "selCallEnable"});
                return true;
            },
            [&replies] { return replies.answered(); },
        }, finished);
    };

    EXPECT_EQ(run_quietly(hooks), 0);
    ASSERT_TRUE(finished);
    EXPECT_EQ(drawer_rows, QStringList{QStringLiteral("CH9")});
    EXPECT_EQ(replies.values["selCallEnable"], "1");
    EXPECT_EQ(replies.values["modemDataServerProtocol"], "STANAG-5066");
    EXPECT_TRUE(contains(read_text(env.work / "debug.log"), "SELCALL CCIR ENABLE: 1"));

    // The next start serves the chosen protocol.
    const run_result next = env.run(ULMAR_PROGRAM, {}, [](const std::string& out, const std::string&) {
        return contains(out, "Modem Server Protocol: ");
    });
    EXPECT_TRUE(contains(next.out, "Modem Server Protocol: STANAG-5066")) << next.out;
}

// Shows the operator audio controls as Ctrl+A does; their root item.
QObject* show_audio_controls(QObject* root, QObject* window) {
    QQmlExpression press(qmlContext(window), window,
                         QStringLiteral("(function() { var e = { key: Qt.Key_A, modifiers: Qt.ControlModifier,"
                                        " accepted: false }; handleKeys(e); return e.accepted })()"));
    EXPECT_TRUE(press.evaluate().toBool()) << press.error().toString().toStdString();
    QObject* controls_window = child(root, "audioControlsWindow");
    if (!controls_window || !controls_window->property("visible").toBool()) return nullptr;
    return child(controls_window, "audioQuickControl");
}

// Moves a slider as the operator does: to `value`, then let go.
void slide(QObject* slider, double value) {
    ASSERT_NE(slider, nullptr);
    slider->setProperty("value", value);
    QMetaObject::invokeMethod(slider, "moved");
}

void flip(QObject* control) {
    ASSERT_NE(control, nullptr);
    control->setProperty("checked", !control->property("checked").toBool());
    QMetaObject::invokeMethod(control, "toggled");
}

// What the operator audio controls showed.
struct audio_controls_view {
    double channel_level = -1;
    double mic_level = -1;
    bool channel_audio = false;
    bool muted = false;
    bool mute_disabled = false;
    std::string output;
    std::string input;
};

audio_controls_view read_audio_controls(QObject* controls) {
    audio_controls_view v;
    v.channel_level = child(controls, "channelLevelSlider")->property("value").toDouble();
    v.mic_level = child(controls, "micLevelSlider")->property("value").toDouble();
    v.channel_audio = child(controls, "channelAudioSwitch")->property("checked").toBool();
    v.muted = child(controls, "muteButton")->property("checked").toBool();
    v.mute_disabled = child(controls, "muteDisabledSwitch")->property("checked").toBool();
    v.output = child(controls, "outputDeviceCombo")->property("currentText").toString().toStdString();
    v.input = child(controls, "inputDeviceCombo")->property("currentText").toString().toStdString();
    return v;
}

// What the operator audio object holds, and what the window says of it.
struct operator_audio_state {
    float gain = -1;
    bool muted = false;
    bool open = false;
    std::string status;
};

operator_audio_state state_of(operator_audioif* op, QObject* controls) {
    return {op->channel_gain(), op->channel_muted(), op->is_output_open(),
            child(controls, "audioStatus")->property("text").toString().toStdString()};
}

// Runs the whole program once with the steps `script` makes of the loaded
// window (root, application window) and the operator audio object; whether
// the last step was reached.
using operator_audio_script =
    std::function<std::vector<script_step>(QObject* root, QObject* window, operator_audioif* op)>;
bool run_with_operator_audio(const operator_audio_script& script) {
    bool finished = false;
    shell::shell_hooks hooks;
    hooks.loaded = [&](QQmlApplicationEngine& engine, backend_stub_qt& bridge) {
        const loaded_ui ui = find_ui(engine);
        ASSERT_TRUE(ui.root && ui.window && ui.quit);
        ASSERT_NE(bridge.operator_audio(), nullptr);
        play_script(ui.root, ui.quit, script(ui.root, ui.window, bridge.operator_audio()), finished);
    };
    EXPECT_EQ(run_quietly(hooks), 0);
    return finished;
}

// Ctrl+A's window drives the operator audio itself: the channel level and
// the mute reach the operator audio object, the devices chosen open its
// stream on PortAudio's test devices; after a restart of the program the
// window shows what was stored, and the start-up gave it to the operator
// audio again.
TEST(PagesEndToEnd, OperatorAudioControlsHoldAcrossARestart) {
    program_env env;
    env.store_loopback_settings();
    env.enter();

    operator_audio_state after_changes, after_restart;
    audio_controls_view shown;
    ASSERT_TRUE(run_with_operator_audio([&](QObject* root, QObject* window, operator_audioif* op) {
        auto controls = std::make_shared<QObject*>(nullptr);
        return std::vector<script_step>{
            [=] {
                if (!root->property("initialized").toBool()) return false;
                *controls = show_audio_controls(root, window);
                return *controls != nullptr;
            },
            [=] {
                if (child(*controls, "outputDeviceCombo")->property("count").toInt() == 0) return false;
                EXPECT_TRUE(choose(child(*controls, "outputDeviceCombo"), QStringLiteral("ulmar_test")));
                EXPECT_TRUE(choose(child(*controls, "inputDeviceCombo"), QStringLiteral("ulmar_capture")));
                slide(child(*controls, "channelLevelSlider"), 25);
                slide(child(*controls, "micLevelSlider"), 250);
                flip(child(*controls, "channelAudioSwitch"));
                flip(child(*controls, "muteDisabledSwitch"));
                flip(child(*controls, "muteButton"));
                return true;
            },
            [=, &after_changes] {
                after_changes = state_of(op, *controls);
                return true;
            },
        };
    }));
    EXPECT_FLOAT_EQ(after_changes.gain, 0.25f);
    EXPECT_TRUE(after_changes.muted);
    EXPECT_TRUE(after_changes.open);
    EXPECT_EQ(after_changes.status, "");

    ASSERT_TRUE(run_with_operator_audio([&](QObject* root, QObject* window, operator_audioif* op) {
        return std::vector<script_step>{
            [=, &shown, &after_restart] {
                if (!root->property("initialized").toBool()) return false;
                QObject* controls = show_audio_controls(root, window);
                if (!controls) return false;
                shown = read_audio_controls(controls);
                after_restart = state_of(op, controls);
                return true;
            },
        };
    }));
    EXPECT_EQ(shown.channel_level, 25);
    EXPECT_EQ(shown.mic_level, 250);
    EXPECT_TRUE(shown.channel_audio);
    EXPECT_TRUE(shown.mute_disabled);
    // The operator's own mute lasts until the program ends.
    EXPECT_FALSE(shown.muted);
    EXPECT_EQ(shown.output, "ulmar_test");
    EXPECT_EQ(shown.input, "ulmar_capture");
    EXPECT_FLOAT_EQ(after_restart.gain, 0.25f);
    EXPECT_FALSE(after_restart.muted);
    EXPECT_TRUE(after_restart.open);
    EXPECT_EQ(after_restart.status, "");
}

// What the engine's modem hands the link controller for an ALE call
// heard on `hz`: `from` calling `to`, its conclusion "TIS" (the call, and
// the caller's acknowledgement of our response).
void hear_ale_call(double hz, const std::string& to, const std::string& from) {
    DecoderMsg call;
    call.set_type(DEC_MIL_STD_188_141A_ALE);
    call.set_frequency(hz);
    call.add_to_address(to);
    call.set_from_address(from);
    call.set_from_address_type("TIS");
    call.set_call_kind(120);
    call.set_ber(12);
    call.set_sinad(25);
    call.set_net_type(6);
    mailbox::decodermsg.post(call.SerializeAsString());
}

// A traffic channel set on the channels page: the station answers an ALE
// call on its calling channel, and the link it comes up with offers the
// traffic channel to move to (the TRAFFIC button's list).
TEST(PagesEndToEnd, ATrafficChannelSetOnThePageIsOfferedInsideAnAleLink) {
    program_env env;
    env.store_loopback_settings();
    // A sound card that plays (PortAudio's null test devices): the answer
    // must go out for the caller's acknowledgement to link; a closed card
    // refuses it and the answer fails.
    ASSERT_TRUE(shell::store_engine_settings(QString::fromStdString(env.data.string()), {},
                                             {{"audioOutputDevice", "ulmar_testx"},
                                              {"audioInputDevice", "ulmar_test"}},
                                             true));
    env.enter();

    bool finished = false;
    handed_over<QVariantList> offered;
    QVariantList page_traffic_names;
    shell::shell_hooks hooks;
    hooks.loaded = [&](QQmlApplicationEngine& engine, backend_stub_qt& bridge) {
        const loaded_ui ui = find_ui(engine);
        ASSERT_TRUE(ui.root && ui.window && ui.quit);
        QObject::connect(
            &bridge, &backend_stub_qt::linked, &bridge,
            [&offered](const QVariantList&, int, const QVariantList& names, const QVariantList&) {
                offered.update([&](QVariantList& l) { l = names; });
            },
            Qt::DirectConnection);
        auto responded = std::make_shared<bool>(false);
        QObject::connect(&bridge, &backend_stub_qt::txComplete, &bridge, [responded] { *responded = true; });
        backend_stub_qt* b = &bridge;
        QObject* root = ui.root;
        auto page = std::make_shared<QObject*>(nullptr);
        play_script(root, ui.quit, {
            [=] {
                if (!root->property("initialized").toBool()) return false;
                store_channel(b, QStringLiteral("CH1"), 7102000.0);
                store_ale_network(b, QStringLiteral("ALE1"), QStringLiteral("CH1"), QStringLiteral("ABC"));
                return true;
            },
            open_when_ready(ui, QStringLiteral("qrc:/qml/ChannelSettingsPage.qml"), page),
            [=] {
                if (!list_of(root->property("networkNames")).contains(QStringLiteral("ALE1"))) return false;
                // The operator adds T1 on the page: a traffic channel of ALE1.
                QQmlExpression add(qmlContext(*page), *page,
                                   QStringLiteral("openNew(); nameField.text = 'T1'; frequencyField.text = '7000';"
                                                  " trafficBox.checked = true; networkBox(0).checked = true;"
                                                  " accept(); errorLabel.text"));
                const QVariant refusal = add.evaluate();
                EXPECT_FALSE(add.hasError()) << add.error().toString().toStdString();
                EXPECT_EQ(refusal.toString().toStdString(), "");
                return true;
            },
            [=] {
                const QVariantList names = list_of(root->property("channelNames"));
                const int t1 = names.indexOf(QStringLiteral("T1"));
                if (t1 < 0 || !list_of(root->property("channelTraffics")).value(t1).toBool() ||
                    !list_of(root->property("networkChannels")).contains(QStringLiteral("CH1,T1")))
                    return false;
                hear_ale_call(7102000.0, "ABC", "XYZ");
                return true;
            },
            // Our response has gone out: XYZ acknowledges it.
            [=] {
                if (!*responded) return false;
                hear_ale_call(7102000.0, "ABC", "XYZ");
                return true;
            },
            [=, &page_traffic_names] {
                if (!root->property("isLinked").toBool()) return false;
                page_traffic_names = list_of(root->property("linkTrafficChanNames"));
                QMetaObject::invokeMethod(b, "send_hangup");
                return true;
            },
        }, finished);
    };

    EXPECT_EQ(run_quietly(hooks), 0);
    ASSERT_TRUE(finished);
    EXPECT_EQ(offered.get(), QVariantList{QStringLiteral("T1")});
    EXPECT_EQ(page_traffic_names, QVariantList{QStringLiteral("T1")});
}

// The directory through the engine: a contact heard on ALE shows the link
// quality the LQA store ranks for it, as the channel drawer shows it (the
// store weighs the quality, 30 less the bit errors, over its days), not the
// decode's own figures.
TEST(PagesEndToEnd, TheDirectoryShowsTheStoresLinkQualityOfAHeardContact) {
    program_env env;
    env.store_loopback_settings();
    env.enter();

    bool finished = false;
    std::vector<int> shown;
    handed_over<QVariantList> ranked;
    shell::shell_hooks hooks;
    hooks.loaded = [&](QQmlApplicationEngine& engine, backend_stub_qt& bridge) {
        const loaded_ui ui = find_ui(engine);
        ASSERT_TRUE(ui.root && ui.window && ui.quit);
        QObject::connect(
            &bridge, &backend_stub_qt::lqaDbGetSortedLqa, &bridge,
            [&ranked](const QString& address, const QVariantList&, const QVariantList& bers,
                      const QVariantList& sinads, const QVariantList&) {
                if (address == QLatin1String("XYZ") && !bers.isEmpty())
                    ranked.update([&](QVariantList& l) { l = {bers[0], sinads[0]}; });
            },
            Qt::DirectConnection);
        backend_stub_qt* b = &bridge;
        QObject* root = ui.root;
        auto* contacts = qobject_cast<QAbstractItemModel*>(child(root, "contactModel"));
        ASSERT_NE(contacts, nullptr);
        // ber and sinad of the contact's row.
        auto figures = [contacts] {
            for (int row = 0; row < contacts->rowCount(); ++row) {
                const QModelIndex at = contacts->index(row, 0);
                if (contacts->data(at, Qt::UserRole + 10).toString() != QLatin1String("Xray")) continue;
                return std::vector<int>{contacts->data(at, Qt::UserRole + 3).toInt(),
                                        contacts->data(at, Qt::UserRole + 4).toInt()};
            }
            return std::vector<int>();
        };
        play_script(root, ui.quit, {
            [=] { return store_ale1_once_up(root, b, QStringLiteral("CH1"), QStringLiteral("ABC")); },
            [=] {
                if (!ale1_listed(root, QStringLiteral("CH1"))) return false;
                QQmlExpression add(qmlContext(root), root,
                                   QStringLiteral("contactModel.newContact('XYZ', 'ALE1', '', 0, 0, 0, 0, 'Xray',"
                                                  " '--', '--', '--', '--', '--', '--', '--', '--', '--', '--',"
                                                  " false)"));
                EXPECT_EQ(add.evaluate().toInt(), 0) << add.error().toString().toStdString();
                hear_ale_call(7102000.0, "ABC", "XYZ");
                return true;
            },
            [=, &shown, &ranked] {
                const std::vector<int> now = figures();
                if (now.size() != 2 || now[0] == 0 || ranked.get().isEmpty()) return false;
                shown = now;
                return true;
            },
        }, finished);
    };

    EXPECT_EQ(run_quietly(hooks), 0);
    ASSERT_TRUE(finished);
    const QVariantList store = ranked.get();
    ASSERT_EQ(store.size(), 2);
    EXPECT_EQ(shown, (std::vector<int>{store[0].toInt(), store[1].toInt()}));
    EXPECT_NE(shown, (std::vector<int>{12, 25})) << "the decode's own figures";
}

// Drops the capability that lets root write a file its mode forbids, for
// this thread and the threads it starts, so that a read-only file is one
// for the program under test too; gives it back when it goes.
class without_dac_override {
public:
    without_dac_override() {
        if (::geteuid() != 0) return;
        if (::syscall(SYS_capget, &header_, data_) != 0) return;
        saved_ = data_[0].effective;
        data_[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = ::syscall(SYS_capset, &header_, data_) == 0;
    }
    ~without_dac_override() {
        if (!dropped_) return;
        data_[0].effective = saved_;
        ::syscall(SYS_capset, &header_, data_);
    }
    without_dac_override(const without_dac_override&) = delete;
    without_dac_override& operator=(const without_dac_override&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data_[_LINUX_CAPABILITY_U32S_3]{};
    uint32_t saved_ = 0;
    bool dropped_ = false;
};

// A settings store that cannot be written: the call sign the operator
// types on the station page is refused; the page shows the stored one
// again and the window's status line says why, in the store's words.
TEST(PagesEndToEnd, ARefusedCallSignLeavesTheStoredOneAndSaysWhy) {
    program_env env;
    env.store_loopback_settings();
    const QString db_dir = shell::engine_db_directory(QString::fromStdString(env.data.string()), QString());
    const fs::path settings_file = fs::path(db_dir.toStdString()) / "settings.db";
    {
        database db(db_dir.toStdString());
        insert_default_settings(db);
        ASSERT_EQ(db.modSetting("myCall", "K1ABC"), 0);
    }
    fs::permissions(settings_file, fs::perms::owner_read, fs::perm_options::replace);
    without_dac_override read_only;
    env.enter();

    bool finished = false;
    QString field_after, status_after, window_call;
    setting_replies replies;
    shell::shell_hooks hooks;
    hooks.loaded = [&](QQmlApplicationEngine& engine, backend_stub_qt& bridge) {
        const loaded_ui ui = find_ui(engine);
        ASSERT_TRUE(ui.root && ui.window && ui.quit);
        replies.connect(bridge);
        backend_stub_qt* b = &bridge;
        QObject* root = ui.root;
        QObject* window = ui.window;
        auto page = std::make_shared<QObject*>(nullptr);
        play_script(root, ui.quit, {
            open_when_ready(ui, QStringLiteral("qrc:/qml/OperatorSettingsPage.qml"), page),
            [=] {
                QObject* call = child(*page, "callSignField");
                if (!call->property("enabled").toBool()) return false;
                EXPECT_EQ(call->property("text").toString().toStdString(), "K1ABC");
                // Whatever the start-up's own stores met, this change is told.
                child(window, "statusLine")->setProperty("text", QString());
                return QMetaObject::invokeMethod(call, "apply", Q_ARG(QVariant, QStringLiteral("w1aw")));
            },
            [=, &field_after, &status_after, &window_call, &replies] {
                const QString status = child(window, "statusLine")->property("text").toString();
                if (status.isEmpty()) return false;
                status_after = status;
                field_after = child(*page, "callSignField")->property("text").toString();
                window_call = root->property("myCall").toString();
                replies.ask(b, {"myCall"});
                return true;
            },
            [&replies] { return replies.answered(); },
        }, finished);
    };

    EXPECT_EQ(run_quietly(hooks), 0);
    ASSERT_TRUE(finished);
    EXPECT_EQ(status_after.toStdString(),
              "Call sign was not stored: attempt to write a readonly database. The stored value is shown.");
    EXPECT_EQ(field_after.toStdString(), "K1ABC");
    EXPECT_EQ(window_call.toStdString(), "K1ABC");
    EXPECT_EQ(replies.values["myCall"], "K1ABC");
}

}  // namespace
}  // namespace apptest
