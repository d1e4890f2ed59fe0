// The operator's own audio path: the control slots that drive the operator
// audio object, channel audio from the engine's raw sample blocks to the
// loudspeaker and the waterfall, and the microphone thread that sends the
// operator's voice to the transmitter while push-to-talk is held.

#include <QDebug>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "app/backend_stub_qt.h"
#include "audio/operator_audioif.h"
#include "backendmsg.pb.h"
#include "bus/registry.h"
#include "encodermsg.pb.h"
#include "rawdatamsg.pb.h"

// Samples travel as the machine's floats, which the wire defines as
// little-endian.
static_assert(std::endian::native == std::endian::little);

namespace {

// Transmitted audio is heard at a quarter of its amplitude.
constexpr float sidetone_gain = 0.25f;

// What read_mic_samples leaves in the count when it could not read.
constexpr uint32_t read_failed = 0xFFFFFFFFu;

}  // namespace

// ---- control slots ----

// The pages keep a device choice only once the stream has opened on it.
void backend_stub_qt::start_operator_audio() {
    if (!op_audio_) return;
    if (op_audio_->open_device() == 0) {
        emit operatorAudioOpen(op_audio_->is_output_open(), QString());
        return;
    }
    QString problem = QString::fromStdString(op_audio_->open_problem());
    if (problem.isEmpty()) problem = QStringLiteral("The operator audio device could not be opened");
    emit operatorAudioOpen(false, problem);
}

void backend_stub_qt::stop_operator_audio() {
    if (!op_audio_) return;
    op_audio_->close_device();
    emit operatorAudioOpen(false, QString());
}

void backend_stub_qt::operator_play(QString filename) {
    if (op_audio_) op_audio_->play(filename);
}

// The operator audio reports its own failures; the pages only need 0.
int backend_stub_qt::set_operator_output_device(QString name, int rate) {
    if (op_audio_) op_audio_->set_output_device(name.toUtf8().toStdString(), rate);
    return 0;
}

int backend_stub_qt::set_operator_input_device(QString name, int rate) {
    if (op_audio_) op_audio_->set_input_device(name.toUtf8().toStdString(), rate);
    return 0;
}

int backend_stub_qt::set_operator_beep_level(float level) {
    if (op_audio_) op_audio_->set_beep_level(level);
    return 0;
}

int backend_stub_qt::set_operator_mic_level(float level) {
    if (op_audio_) op_audio_->set_mic_level(level);
    return 0;
}

int backend_stub_qt::set_operator_channel_level(float level) {
    if (op_audio_) op_audio_->set_channel_level(level);
    return 0;
}

int backend_stub_qt::set_operator_channel_mute(bool val) {
    if (op_audio_) op_audio_->set_channel_mute(val);
    return 0;
}

void backend_stub_qt::setChannelAudio(bool val) { channel_audio_ = val; }

// Voice always travels as plain audio.
void backend_stub_qt::setChannelAudioDV(bool) { qDebug() << "disabled DV for now"; }

void backend_stub_qt::setChannelAudioDVCrypto(bool) {}

// The channel is muted while the operator talks, and unmuted on release
// whatever the mute was before.
void backend_stub_qt::operatorPtt(bool val) {
    if (op_audio_) op_audio_->set_channel_mute(val);
    operator_ptt_ = val;
    if (val) wake_idle_threads();
}

// ---- listening ----

void backend_stub_qt::raw_data_handler(const std::string& payload) {
    RawDataMsg block;
    if (!block.ParseFromString(payload)) {
        qDebug() << "void backend_stub_qt::raw_data_handler(const string&) FAILED TO PARSE";
        return;
    }
    const int type = block.type();
    if (type != RAW_SOURCE_DATA && type != RAW_SINK_DATA) return;
    if (waterfall_data_) mailbox::rawdatamsg_ui.post(payload);
    if (!channel_audio_ || !op_audio_) return;

    // Copied out of the byte string: its bytes need not be aligned for
    // floats. A trailing partial sample is left out.
    const std::string& bytes = block.samples();
    const std::size_t count = bytes.size() / sizeof(float);
    if (count == 0) return;
    thread_local std::vector<float> samples;
    samples.resize(count);
    std::memcpy(samples.data(), bytes.data(), count * sizeof(float));
    if (type == RAW_SINK_DATA)
        for (float& sample : samples) sample *= sidetone_gain;
    op_audio_->write_channel_audio(samples.data(), count);
}

// ---- talking ----

void backend_stub_qt::pause_while_running(int ms, bool until_ptt) {
    std::unique_lock<std::mutex> hold(idle_lock_);
    idle_wake_.wait_for(hold, std::chrono::milliseconds(ms),
                        [&] { return !running_ || (until_ptt && operator_ptt_); });
}

void backend_stub_qt::send_mic_block(const float* samples, uint32_t count, bool end_of_message) {
    EncoderMsg voice;
    voice.set_type(ENC_AUDIO);
    voice.set_eom(end_of_message);
    voice.mutable_data()->assign(reinterpret_cast<const char*>(samples), count * sizeof(float));
    BackendMsg envelope;
    envelope.set_type(ENC_AUDIO);
    envelope.set_payload(voice.SerializeAsString());
    const std::string bytes = envelope.SerializeAsString();
    if (local_)
        post_mic_audio(bytes);
    else
        micAudioPubRemote(bytes);
}

// Streams 2000-sample blocks while push-to-talk is held and one more, marked
// as the end of the message, after it is released. The engine keys the
// transmitter on the first block and releases it after the marked one, so
// a transmission that was begun is always ended: when the microphone stops
// delivering (its stream closed) or the thread ends in the middle of one,
// an end block of silence goes out in place of the missing one.
void backend_stub_qt::operator_mic_loop() {
    qDebug() << "operator Mic Audio thread running";
    std::vector<float> buffer(mic_block_samples);
    const std::vector<float> silence(mic_block_samples, 0.0f);
    bool previous_ptt = false;
    bool transmitting = false;
    auto end_transmission = [&] {
        send_mic_block(silence.data(), mic_block_samples, true);
        transmitting = false;
        previous_ptt = false;
    };

    while (running_) {
        if (!operator_ptt_ && !previous_ptt) {
            pause_while_running(idle_pass_ms, true);
            continue;
        }
        uint32_t count = mic_block_samples;
        if (op_audio_)
            op_audio_->read_mic_samples(buffer.data(), &count);
        else
            count = read_failed;
        if (count == read_failed || count == 0) {
            if (transmitting) end_transmission();
            pause_while_running(idle_pass_ms, false);
            continue;
        }
        if (count > mic_block_samples) count = mic_block_samples;
        // The flag as it was when this block was decided on: a release that
        // comes while the block is being sent still gets its end block.
        const bool held = operator_ptt_;
        send_mic_block(buffer.data(), count, !held);
        transmitting = held;
        previous_ptt = held;
    }
    if (transmitting) end_transmission();
}
