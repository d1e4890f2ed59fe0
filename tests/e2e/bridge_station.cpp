// One station on the simulated air (air_engine.h) as its operator's window
// reaches it: every request goes through the user interface's bridge, with
// the arguments the call pages give it, and every signal the pages follow
// is printed as the window would receive it, queued to the main thread.
//
//   bridge_station <database folder> <air socket fd> [options of air_engine.h]
//
// Commands, one per line; each answers with one line:
//   go                          start the air                  -> "AIR"
//   keypad_ale TO NET CHANNEL   the keypad's ALE call          -> "ASKED"
//   keypad_aqc TO NET CHANNEL   the keypad's AQC-ALE call      -> "ASKED"
//   message TO NET CHANNEL TEXT a message from the conversation page on
//                               an ALE network (in a link: its reply
//                               too)                           -> "ASKED"
//   form TO NET CHANNEL TEXT    the ICS-213 page's send         -> "ASKED"
//   hangup                      the ALE or AQC-ALE hang-up of the call
//                               pages and the message notice's Close
//                                                              -> "ASKED"
//   ptt_for S                   the call page's push-to-talk held for S
//                               seconds of engine time (--microphone)
//                                                              -> "RELEASED"
//   linked                      the link controller's state    -> "LINKED 0|1"
//   idle                        until the link controller is idle -> "IDLE"
//   quit                        stop; then "THREADS <n>", "DONE"
// Signals, as they reach the main thread:
//   "SIGNAL <name>" and its arguments; a list's elements joined by "|"
//   (call records: callsign|selcall|dest callsign|dest selcall|kind|
//   category|time|ber|sinad|arq|frequency|message type|message|channel|
//   network[|source]; link status: to|from|message|call type|...).
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "air_engine.h"
#include "app/backend_stub_qt.h"
#include "audio/operator_audioif.h"
#include "bus/clock.h"

namespace {

using air::say;

std::string joined(const QVariantList& list) {
    QStringList parts;
    for (const QVariant& v : list) parts << v.toString();
    return air::flat(parts.join('|').toStdString());
}

void print(const char* name, const std::string& args = std::string()) {
    say(std::string("SIGNAL ") + name + (args.empty() ? "" : " " + args));
}

// The signals the call, message and form pages follow, printed on the
// thread that emits them (say() is locked): the lists they carry are built
// there, and handed to another thread through Qt's event queue they would be
// synchronised by locking that ThreadSanitizer does not see.
void watch(backend_stub_qt& bridge, QObject& context) {
    using b = backend_stub_qt;
    const auto on = [&](auto signal, auto slot) {
        QObject::connect(&bridge, signal, &context, slot, Qt::DirectConnection);
    };
    on(&b::inboundCall, [](const QVariantList& r, int, const QString&, int) { print("inboundCall", joined(r)); });
    on(&b::inboundMsg, [](const QVariantList& r, int, const QString&) { print("inboundMsg", joined(r)); });
    on(&b::linked, [](const QVariantList& s, int, const QVariantList&, const QVariantList&) {
        print("linked", joined(s));
    });
    on(&b::notInLink, [](double) { print("notInLink"); });
    on(&b::linkFailed, [](const QString& why) { print("linkFailed", air::flat(why.toStdString())); });
    on(&b::userEventMessage,
       [](const QString& text) { print("userEventMessage", air::flat(text.toStdString())); });
    on(&b::callSent, [] { print("callSent"); });
    on(&b::aleHandshakeComplete, [] { print("aleHandshakeComplete"); });
    on(&b::messageSent, [] { print("messageSent"); });
    on(&b::messageAbort, [] { print("messageAbort"); });
    on(&b::dtmMessageSent, [] { print("dtmMessageSent"); });
    on(&b::dtmMessageAbort, [] { print("dtmMessageAbort"); });
}

// One command on the main thread, as the window would call the bridge.
void run(backend_stub_qt& bridge, air::engine& engine, const std::string& line) {
    std::stringstream in(line);
    std::string command;
    std::string to;
    std::string network;
    std::string channel;
    in >> command >> to >> network >> channel;
    std::string text;
    std::getline(in >> std::ws, text);
    const QString q_to = QString::fromStdString(to);
    const QString q_network = QString::fromStdString(network);
    const QVariantList channels{QString::fromStdString(channel)};
    const QString q_text = QString::fromStdString(text);
    if (command == "go") {
        engine.go();
        say("AIR");
        return;
    }
    if (command == "keypad_ale") {
        bridge.send_ale_call(q_to, q_network, "local", channels, false, false, false, false, true);
    } else if (command == "keypad_aqc") {
        bridge.send_aqc_call(q_to, q_network, channels, false, false, false, false, "local", true);
    } else if (command == "message") {
        bridge.send_ale_call(q_to, q_text, q_network, "local", channels, false, false, false,
                             false, true);
    } else if (command == "form") {
        bridge.send_aqc_call(q_to, q_text, q_network, channels, false, false, false, true);
    } else if (command == "hangup") {
        bridge.send_hangup();
    } else {
        say("UNKNOWN " + command);
        return;
    }
    say("ASKED");
}

// The operator's microphone: a steady tone, a block at a time as a sound
// card delivers it, on the engine clock (the air's time, which runs as the
// transmitter's sound card plays: the two cards keep one time, as real
// ones do).
class tone_microphone final : public operator_audioif {
public:
    explicit tone_microphone(int hz) : hz_(hz) { output_open = true; }
    ~tone_microphone() override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
    }
    std::list<std::string> get_input_devices() override { return {"tone"}; }
    std::list<std::string> get_output_devices() override { return {"tone"}; }
    int open_device() override { return 0; }
    int close_device() override { return 0; }
    void write_channel_audio(const float*, std::size_t) override {}

    void read_mic_samples(float* samples, uint32_t* count) override {
        const auto length = std::chrono::microseconds(int64_t{*count} * 1'000'000 / sample_rate);
        std::unique_lock<std::mutex> hold(lock_);
        // Recorded from the first read on, without a gap between reads.
        if (next_ == bus::time_point{}) next_ = bus::now();
        next_ += std::chrono::duration_cast<bus::time_point::duration>(length);
        while (!stopping_ && bus::now() < next_) bus::clock().wait_until(wake_, hold, next_);
        if (stopping_) {
            *count = 0xFFFFFFFFu;
            return;
        }
        for (uint32_t i = 0; i < *count; ++i, ++phase_)
            samples[i] = 0.5f * static_cast<float>(
                                    std::sin(2.0 * M_PI * hz_ * double(phase_) / sample_rate));
    }

private:
    const int hz_;
    uint64_t phase_ = 0;
    bus::time_point next_{};
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    air::station_options options;
    if (!air::parse_options(argc, argv, options)) {
        std::cerr << air::usage("bridge_station") << std::endl;
        return 2;
    }
    int qt_argc = 1;
    QCoreApplication app(qt_argc, argv);
    auto engine = std::make_unique<air::engine>(argv[1], std::atoi(argv[2]), options);
    std::unique_ptr<tone_microphone> microphone;
    if (options.microphone_hz > 0) microphone = std::make_unique<tone_microphone>(options.microphone_hz);
    auto bridge = std::make_unique<backend_stub_qt>(nullptr, microphone.get(), true);
    watch(*bridge, app);
    bridge->openCtrlConnection();
    say("READY");

    // Standard input on a thread of its own; the bridge's slots run on the
    // main thread, which looks at the commands every few milliseconds.
    air::command_queue commands;
    QTimer command_poll;
    QObject::connect(&command_poll, &QTimer::timeout, &app, [&] {
        std::string command;
        while (commands.next(command)) run(*bridge, *engine, command);
        if (commands.ended()) app.quit();
    });
    command_poll.start(5);
    std::thread input([&commands, &bridge] {
        air::read_commands(commands, [&bridge](const std::string& line) {
            if (line.rfind("ptt_for ", 0) != 0) return false;
            // Held while the air carries the voice (the slot only sets the
            // bridge's flags, atomics, so it may be called here).
            const double seconds = std::atof(line.c_str() + 8);
            bridge->operatorPtt(true);
            air::wait_engine_seconds(seconds);
            bridge->operatorPtt(false);
            say("RELEASED");
            return true;
        });
    });
    const int status = app.exec();
    input.join();

    // The program's own order: the bridge's threads, its link, the bridge,
    // then the engine.
    bridge->clear_running();
    bridge->closeCtrlConnection();
    bridge.reset();
    microphone.reset();
    engine.reset();
    say("THREADS " + std::to_string(air::thread_count_after_stop()));
    say("DONE");
    return status;
}
