// The modem with its real data server: the server is built from the
// settings, a STANAG-5066 client's data frame becomes 110A audio, and that
// audio played back reaches the data client as the same bytes.

#include "encodermsg.pb.h"
#include "loopback_ports.h"
#include "modem_fixture.h"
#include "net/modem_data_server_win32.h"
#include "socket_client.h"

using namespace modem_test;
using test_support::socket_client;

namespace {

// Sends one text through the modem in both directions over a real TCP connection. The client's
// frame enters the data server, the modem writes its audio to the fake sound card, and the test
// feeds those samples back as received audio until the client has read the text again. The modem
// is put together by hand here, because the fixture's build() would install recording servers. The
// tag goes with each sample played back.
constexpr double tag = 7102000.0;

class ModemWithDataServer : public modem_fixture {
protected:
    // Answers the mode and PTT requests of the transmission, which would otherwise get no reply.
    cat_responder radio_;
};

TEST_F(ModemWithDataServer, AStanagFrameGoesOnAirAndComesBackToTheDataClient) {
    const int port = test_support::free_tcp_port_pair();
    ASSERT_NE(port, 0);
    std::vector<std::string> built;
    std::mutex built_lock;
    // Notes the arguments of each call before it makes the real server. The lock covers the list
    // in case the modem calls from another of its threads.
    auto factory = [&](const std::string& address, uint32_t p, const std::string& protocol,
                       const std::string& advert) -> std::unique_ptr<ModemDataServer> {
        {
            std::lock_guard<std::mutex> l(built_lock);
            built.push_back(address + " " + std::to_string(p) + " " + protocol + " " + advert);
        }
        return std::make_unique<ModemDataServerWin32>(address, static_cast<int>(p), protocol,
                                                      advert, std::chrono::milliseconds(20));
    };
    // The store has to be serving before the modem is built, since the modem takes its settings
    // from it.
    store_ = std::make_unique<settings_store>(settings_store::defaults(
        {{"ms110aEnable", "1"},
         {"modemDataServerProtocol", "STANAG-5066"},
         {"nossModemServerPort", std::to_string(port)}}));
    modem_ = std::make_unique<ulmar::modem>(&samples_, 0, factory);
    access_ = std::make_unique<ulmar::modem_test_access>(*modem_);
    {
        std::lock_guard<std::mutex> l(built_lock);
        ASSERT_EQ(built, std::vector<std::string>{"127.0.0.1 " + std::to_string(port) +
                                                   " STANAG-5066 ULM"});
    }

    socket_client client = socket_client::connect_to("127.0.0.1", port);
    ASSERT_TRUE(client.valid());
    std::string text;
    for (int i = 0; i < 20; ++i) text += "DATA SERVER LINE " + std::to_string(i) + "\n";
    // End marks are counted from here, so earlier writes must not be among them.
    samples_.forget_writes();
    ASSERT_TRUE(client.send_frame(text));

    // The transmission, with its end mark, on the fake sound card.
    ASSERT_TRUE(wait_until([&] {
        std::size_t marks = 0;
        // eom is a bool and adds 0 or 1.
        for (const auto& w : samples_.writes()) marks += w.eom;
        return marks >= 2;
    }));
    std::vector<float> audio;
    for (const auto& w : samples_.writes()) audio.insert(audio.end(), w.samples.begin(), w.samples.end());
    ASSERT_GT(audio.size(), 48000u);
    // Trailing silence, so that the receiver still gets input after the last transmitted sample.
    audio.insert(audio.end(), 96000, 0.0f);
    samples_.put_source_samples(audio.data(), tag, static_cast<unsigned>(audio.size()));

    std::string received;
    // The text, 390 bytes, may come back in several frames. A failed read ends the loop, and the
    // comparison then shows what is missing.
    while (received.size() < text.size()) {
        std::string frame;
        if (!client.read_frame(frame)) break;
        received += frame;
    }
    EXPECT_EQ(received, text);
}

}  // namespace
