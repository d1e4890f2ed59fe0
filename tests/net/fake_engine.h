/*
 * Answers the request mailboxes the way the real engine would, on one background thread, and
 * records what was asked. Each request is parsed, turned into a reply in the same message type and
 * posted to the matching reply mailbox. Tests preset the answers through atomics and the settings
 * map, and read copies of the records under the lock. Free functions drain the log and the encoder
 * mailbox for checks. The mailboxes are process-wide, so whatever a test leaves in them is still
 * there for the next.
 */
#pragma once
// Fakes of the engine components the modem data server asks: the settings
// store, the link controller's idle and linked queries, and the three abort
// requests of the sound card, the encoder and the decoder. One thread
// answers every pair; tests set the answers and read what was asked.

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus/log.h"
#include "bus/registry.h"
#include "bus/request.h"
#include "bus/wakeup.h"
#include "controlmsg.pb.h"
#include "decoderctrlmsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "encodermsg.pb.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "messagetype.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace net_test {

class fake_engine {
public:
    // With ok the reply carries the idle or linked flag, with err it parses but has type ERR, and
    // with garbage it is bytes that do not parse at all.
    enum class lc_answer { ok, err, garbage };

    fake_engine() : thread_([this] { run(); }) {}
    // The flag is cleared before the wake-up. The other way round, the thread could wake, still
    // read true and go back to waiting, and the join would hang.
    ~fake_engine() {
        running_ = false;
        wake_.notify();
        thread_.join();
    }

    void set_setting(const std::string& name, const std::string& value) {
        std::lock_guard<std::mutex> l(lock_);
        settings_[name] = value;
    }
    // An unknown name gives an empty string, the same as the reply to a GET, so a test can't tell
    // a missing setting from an empty one here.
    std::string setting(const std::string& name) {
        std::lock_guard<std::mutex> l(lock_);
        auto it = settings_.find(name);
        return it == settings_.end() ? std::string() : it->second;
    }
    // While refusing, each reply has type ERR. A MOD is still recorded but not stored, and a GET
    // still carries the stored value.
    void refuse_settings(bool refuse) { refuse_settings_ = refuse; }
    // Two separate atomics: a query answered between the two stores sees the new idle flag with
    // the old linked one, so set the state before the server asks.
    void set_link_state(bool idle, bool linked) {
        idle_ = idle;
        linked_ = linked;
    }
    void set_lc_answer(lc_answer a) { lc_answer_ = a; }

    // The types of the abort requests in the order they were answered.
    std::vector<int> aborts() {
        std::lock_guard<std::mutex> l(lock_);
        return aborts_;
    }
    // "MOD name=value" and "GET name", in order.
    std::vector<std::string> setting_requests() {
        std::lock_guard<std::mutex> l(lock_);
        return setting_requests_;
    }

private:
    // A wake-up doesn't say which mailbox caused it, so each pass goes through the five request
    // queues in turn and empties them.
    void run() {
        while (running_) {
            wake_.wait();
            serve(mailbox::settingsdb_ctrl_req, [this](const std::string& in) {
                return settings_reply(in);
            }, mailbox::settingsdb_ctrl_rep);
            serve(mailbox::sc_ctrl_req, [this](const std::string& in) {
                return lc_reply(in);
            }, *mailbox::sc_ctrl_rep);
            // The three abort queues are served in this fixed order. If requests for several are
            // waiting in one pass, aborts() lists audio, then encoder, then decoder, whatever
            // order they were posted in.
            serve(mailbox::audio_ctrl_req, [this](const std::string& in) {
                return abort_reply<AudioControlMsg>(in);
            }, mailbox::audio_ctrl_rep);
            serve(mailbox::encoder_ctrl_req, [this](const std::string& in) {
                return abort_reply<EncoderCtrlMsg>(in);
            }, mailbox::encoder_ctrl_rep);
            serve(mailbox::decoder_ctrl_req, [this](const std::string& in) {
                return abort_reply<DecoderCtrlMsg>(in);
            }, mailbox::decoder_ctrl_rep);
        }
    }

    // Posts exactly one reply per request, in request order, until the queue is empty.
    template <typename F>
    void serve(mailbox::mailbox& req, F answer, mailbox::mailbox& rep) {
        std::string in;
        while (!req.empty()) {
            in.clear();
            req.get(in);
            rep.post(answer(in));
        }
    }

    std::string settings_reply(const std::string& in) {
        SettingsDbCtrlMsg msg;
        msg.ParseFromString(in);
        std::lock_guard<std::mutex> l(lock_);
        if (msg.type() == MOD_SETTING) {
            setting_requests_.push_back("MOD " + msg.config_name() + "=" + msg.config_value());
            if (!refuse_settings_) settings_[msg.config_name()] = msg.config_value();
        } else {
            setting_requests_.push_back("GET " + msg.config_name());
            auto it = settings_.find(msg.config_name());
            msg.set_config_value(it == settings_.end() ? std::string() : it->second);
        }
        // The type is overwritten last because the branch above still needs the request's own
        // type. The rest of the request, such as the name, goes back unchanged.
        msg.set_type(refuse_settings_ ? ERR : OK);
        return msg.SerializeAsString();
    }

    std::string lc_reply(const std::string& in) {
        LinkControllerCtrlMsg msg;
        msg.ParseFromString(in);
        switch (lc_answer_.load()) {
        case lc_answer::garbage:
            // Each 0xff byte says that another byte of the number follows, so the first protobuf
            // tag never ends and parsing fails.
            return std::string("\xff\xff\xff", 3);
        case lc_answer::err:
            msg.set_type(ERR);
            return msg.SerializeAsString();
        case lc_answer::ok:
            break;
        }
        // The type is read here before the next line replaces it. Any query other than
        // LC_GET_IS_IDLE is answered with the linked flag.
        msg.set_value(msg.type() == LC_GET_IS_IDLE ? idle_.load() : linked_.load());
        msg.set_type(OK);
        return msg.SerializeAsString();
    }

    template <typename Msg>
    std::string abort_reply(const std::string& in) {
        Msg msg;
        msg.ParseFromString(in);
        {
            std::lock_guard<std::mutex> l(lock_);
            // Recorded before the type becomes OK, otherwise the list would hold the reply's type
            // instead of the request's.
            aborts_.push_back(msg.type());
        }
        msg.set_type(OK);
        return msg.SerializeAsString();
    }

    std::mutex lock_;
    std::map<std::string, std::string> settings_;
    std::vector<std::string> setting_requests_;
    std::vector<int> aborts_;
    std::atomic<bool> refuse_settings_{false};
    std::atomic<bool> idle_{true};
    std::atomic<bool> linked_{false};
    std::atomic<lc_answer> lc_answer_{lc_answer::ok};
    std::atomic<bool> running_{true};
    // Must name the same five mailboxes that run() serves; a request in an unlisted one would lie
    // there until another mailbox woke the thread.
    bus::wakeup wake_{&mailbox::settingsdb_ctrl_req, &mailbox::sc_ctrl_req,
                      &mailbox::audio_ctrl_req, &mailbox::encoder_ctrl_req,
                      &mailbox::decoder_ctrl_req};
    // Declared last so that the fields run() uses are built before the thread starts.
    std::thread thread_;
};

// Every log line posted so far (the log mailbox is drained).
inline std::vector<std::string> take_log() {
    std::vector<std::string> lines;
    std::string line;
    while (!mailbox::log.empty()) {
        line.clear();
        mailbox::log.get(line);
        lines.push_back(line);
    }
    return lines;
}

// Plain substring search, so part of a line is enough; an empty list gives false.
inline bool log_has(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines) {
        if (l.find(text) != std::string::npos) return true;
    }
    return false;
}

// The transmissions posted on encodermsg so far.
inline std::vector<EncoderMsg> take_transmissions() {
    // One entry per posted item, in order, so the size of the vector is the number of
    // transmissions.
    std::vector<EncoderMsg> out;
    std::string bytes;
    while (!mailbox::encodermsg.empty()) {
        bytes.clear();
        mailbox::encodermsg.get(bytes);
        EncoderMsg msg;
        msg.ParseFromString(bytes);
        out.push_back(msg);
    }
    return out;
}

}  // namespace net_test
