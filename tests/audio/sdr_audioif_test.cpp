// The interface for radios that carry their own samples, and the example
// driver that feeds it from files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "audio/example_radio_driver.h"
#include "audio/sdr_audioif.h"
#include "audio_fixture.h"

using namespace audio_test;
using namespace std::chrono_literals;

namespace {

// Reads the whole file as bytes and copies them into floats with memcpy, which needs no aligned
// source. The integer division drops a tail shorter than four bytes, and a file that cannot be
// opened gives an empty vector instead of an error.
std::vector<float> read_floats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// Each test works in a fresh directory: the driver's files are named
// relative to the working directory.
class ExampleDriverTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so a test does not go on to write
    // driver files into whatever directory the process happened to be in.
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    // Runs before the fixture's members are destroyed, so the process has left the directory by
    // the time dir_ goes away.
    void TearDown() override { std::filesystem::current_path("/"); }
    // Writes raw native floats without a header. An empty vector still creates the file, which is
    // enough for a test that needs the channel attached but receives nothing.
    static void write_rx_file(uint32_t channel, const std::vector<float>& samples) {
        std::ofstream out("example_driver_test_rx_chan" + std::to_string(channel) + ".raw",
                          std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()),
                  static_cast<std::streamsize>(samples.size() * sizeof(float)));
    }
    temp_dir dir_;
};

}  // namespace

TEST(SdrAudioif, IsOpenFromTheStartAndPassesSamplesBothWays) {
    sdr_audioif sdr(true);
    EXPECT_EQ(sdr.get_input_devices(), std::list<std::string>{"SDR RX CHANNEL"});
    EXPECT_EQ(sdr.get_output_devices(), std::list<std::string>{"SDR TX CHANNEL"});

    const float rx[3] = {0.5f, -0.25f, 1.0f};
    // The tag goes in with half a hertz and comes out as 7'050'000.0: the fraction is not carried
    // to the reader.
    EXPECT_EQ(sdr.put_source_samples(rx, 7'050'000.5, 3), 0);
    float samples[3];
    double tags[3];
    // count goes in as the room in both arrays and comes back as the number of samples delivered.
    // muted starts as true so that the check below proves read cleared it.
    int count = 3;
    bool muted = true;
    sdr.read(samples, tags, &count, &muted);
    ASSERT_EQ(count, 3);
    EXPECT_FALSE(muted);
    EXPECT_FLOAT_EQ(samples[2], 0.75f);  // at the initial receive level
    EXPECT_EQ(tags[0], 7'050'000.0);

    const float tx[2] = {1.0f, 2.0f};
    // The write marks the end of a message, but just its last sample carries the mark. The second
    // sample leaves as 2.0 * 0.75 = 1.5, so the initial transmit level equals the receive level.
    EXPECT_EQ(sdr.write(tx, 2, true), 2);
    float s;
    bool eom;
    ASSERT_TRUE(sdr.get_sink_sample(&s, &eom));
    EXPECT_FALSE(eom);
    ASSERT_TRUE(sdr.get_sink_sample(&s, &eom));
    EXPECT_TRUE(eom);
    EXPECT_FLOAT_EQ(s, 1.5f);

    // The interface starts open without a call to open_device. Once closed, write answers -1
    // instead of a count, until open_device is called again.
    sdr.close_device();
    EXPECT_EQ(sdr.write(tx, 2, true), -1);
    EXPECT_EQ(sdr.open_device(), 0);
    EXPECT_EQ(sdr.write(tx, 2, true), 2);
}

TEST_F(ExampleDriverTest, ReceivesTheFileInBlocksOfTheChannelFrequencyAndStartsOver) {
    std::vector<float> file(1500);
    // Starting at i + 1 keeps every sample different from zero, so the padding after the file's
    // end cannot be mistaken for data.
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = 0.001f * static_cast<float>(i + 1);
    write_rx_file(0, file);

    sdr_audioif sdr(true);
    ExampleRadioDriver driver;
    ASSERT_EQ(driver.addChannel(&sdr, 0), 0);
    // Set before the driver opens, because the check at the end expects this frequency on the very
    // first sample too.
    ASSERT_EQ(driver.setFrequency(7'102'000.0, 0), 0);
    std::map<std::string, std::string> args;
    ASSERT_EQ(driver.openDriver(args), 0);

    // Two blocks: the first 1024 samples, then the other 476 and zeros.
    std::vector<float> samples(2048 + 1024);
    std::vector<double> tags(samples.size());
    // Asks for three blocks of 1024 in one call. The 1500 samples fill one block and 476 places of
    // the next, 548 zeros follow, and index 2048 is the start of the third.
    int count = static_cast<int>(samples.size());
    bool muted = true;
    sdr.read(samples.data(), tags.data(), &count, &muted);
    // Closed before the first assertion that could return from the test while the driver is still
    // running.
    driver.closeDriver();
    ASSERT_EQ(count, static_cast<int>(samples.size()));
    for (std::size_t i = 0; i < 2048; ++i) {
        const float expected = i < file.size() ? file[i] * 0.75f : 0.0f;
        ASSERT_FLOAT_EQ(samples[i], expected) << i;
    }
    // The third block starts the file again.
    EXPECT_FLOAT_EQ(samples[2048], file[0] * 0.75f);
    for (double tag : tags) ASSERT_EQ(tag, 7'102'000.0);
}

TEST_F(ExampleDriverTest, TransmitsChannelZeroIntoTheFileAndReportsTheMessageSent) {
    write_rx_file(0, {});
    fake_settings settings(audio_settings("SDR TX CHANNEL", "SDR RX CHANNEL", "50", "50"));
    sdr_audioif sdr(false);
    ask(SOURCE_GET_DEVICES);  // settings loaded: transmit level 50 %

    ExampleRadioDriver driver;
    ASSERT_EQ(driver.addChannel(&sdr, 0), 0);
    std::map<std::string, std::string> args;
    ASSERT_EQ(driver.openDriver(args), 0);

    std::vector<float> burst(2500);
    // Each sample equals its index, so a lost, repeated or swapped sample shows up at its own
    // position when the file is compared.
    for (std::size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<float>(i);
    ASSERT_EQ(sdr.write(burst.data(), burst.size(), true), 2500);

    // The end of the message reaches the file at once, and the interface
    // reports the transmission complete.
    int event = next_event(mailbox::sink_event_modem);
    // TX_ACTIVE is accepted before the completion but not required.
    if (event == TX_ACTIVE) event = next_event(mailbox::sink_event_modem);
    EXPECT_EQ(event, TX_COMPLETE);
    driver.closeDriver();
    const std::vector<float> sent = read_floats("example_driver_test_tx_chan0.raw");
    ASSERT_EQ(sent.size(), burst.size());
    // The level of 50 % halves the samples on their way out: index 2499 is written as 1249.5.
    for (std::size_t i = 0; i < sent.size(); ++i) ASSERT_FLOAT_EQ(sent[i], burst[i] * 0.5f) << i;
}

TEST_F(ExampleDriverTest, RefusesFrequenciesAndAgcItCannotDo) {
    ExampleRadioDriver driver;
    struct {
        double hertz;
        int result;
    } const frequencies[] = {{1'000'000.0, -1}, {1'000'001.0, 0}, {30'000'000.0, 0},
                             {30'000'001.0, -1}, {-5.0, -1},
                             {std::nan(""), -1}};
    // The lower bound is excluded and the upper one included: 1'000'000 is refused and 30'000'000
    // accepted. NaN needs its own case because comparisons with it are false, so a test for too
    // low or too high would let it pass. No channel has been added yet, so the answer depends on
    // the frequency alone.
    for (const auto& f : frequencies) {
        EXPECT_EQ(driver.setFrequency(f.hertz, 0), f.result) << f.hertz;
        EXPECT_EQ(driver.setTxFrequency(f.hertz, 1), f.result) << f.hertz;
    }
    EXPECT_EQ(driver.setAgc("AGC-F", 0), 0);
    EXPECT_EQ(driver.setAgc("AGC-S", 0), 0);
    EXPECT_EQ(driver.setAgc("AGC-A", 0), -1);
    // The old text shows that the capability calls replace the string they are given and do not
    // append to it.
    std::string text = "old";
    driver.getCapModes(text);
    EXPECT_EQ(text, "USB,LSB,FM");
    driver.getCapAgc(text);
    EXPECT_EQ(text, "AGC-F,AGC-S");
    EXPECT_FALSE(driver.getCapVolumeCtrl());
    // A channel without its receive file cannot be attached.
    sdr_audioif sdr(true);
    EXPECT_EQ(driver.addChannel(&sdr, 3), -1);
}
