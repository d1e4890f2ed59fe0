/*
 * Moves audio between the sound device and the rest of the program. Writers scale samples and
 * queue them in the playback ring, the channel ring or the voice queue, and next_output_sample
 * mixes these one sample at a time; microphone samples go through a ring to a blocking reader. A
 * control thread opens and closes the device on mailbox requests and answers each one.
 * output_mutex guards the output queues, mic_mutex the microphone ring and device_mutex the device
 * names. Lowering running ends the control loop, a waiting playback and the microphone readers,
 * but sleepers must also be woken.
 */
#include "audio/operator_audioif.h"

#include <QByteArray>
#include <QDebug>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "audio/wav_file.h"
#include "audio_gain.h"
#include "bus/console.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "controlmsg.pb.h"

namespace {

// A full playback ring is looked at again after this long (real time: the
// stream callback drains it meanwhile).
constexpr auto playback_full_pause = std::chrono::milliseconds(10);

// Maps 16-bit values to the range from -1.0 up to just below 1.0: -32768 becomes -1.0 and 16384
// becomes 0.5.
constexpr float pcm16_scale = 1.0f / 32768.0f;  // 3.0517578125e-05

}  // namespace

void operator_audioif::sample_ring::clear() {
    // Equal positions mean an empty ring. The ring has no lock of its own, so callers hold the
    // mutex that guards it.
    write = read;
    std::fill(samples.begin(), samples.end(), 0.0f);
}

operator_audioif::operator_audioif() : QObject(nullptr) {}

operator_audioif::~operator_audioif() {
    // A subclass that did not stop the control thread itself.
    stop_control();
    wake_mic_readers();
}

// running must already be true, or control() returns at once. An earlier thread must have been
// joined, because assigning over a joinable std::thread terminates the program.
void operator_audioif::start_control() {
    control_thread = std::thread(&operator_audioif::control, this);
}

void operator_audioif::stop_control() {
    // Lowered before the notify, so that control() sees it when it wakes and returns without
    // looking for a message.
    running = false;
    mailbox::ui_audio_ctrl_req.notify();
    if (control_thread.joinable()) control_thread.join();
}

// Ends audio but does not join the control thread; stop_control does that.
void operator_audioif::stop() {
    running = false;
    close_device();
    wake_mic_readers();
}

void operator_audioif::wake_mic_readers() {
    {
        std::lock_guard<std::mutex> guard(mic_mutex);
        // Set under the mutex so that a reader about to sleep cannot miss it. Callers lower
        // running first; otherwise a woken reader would find no reason to leave and wait again.
        mic_data = true;
    }
    mic_cond.notify_all();
}

// ---------------------------------------------------------------- settings

// The levels multiply every sample, and the microphone's go on the air: a
// NaN, an infinity or a negative gain is refused and changes nothing.
int operator_audioif::set_channel_level(float level) {
    if (!audio_internal::usable_gain(level)) return -1;
    // Applied when samples are queued, so those already waiting keep the old level.
    channel_level = level;
    return 0;
}

int operator_audioif::set_beep_level(float level) {
    if (!audio_internal::usable_gain(level)) return -1;
    // Loaded for each sample by write_play_samples, so a change can take effect in the middle of a
    // sound.
    beep_level = level;
    return 0;
}

int operator_audioif::set_mic_level(float level) {
    if (!audio_internal::usable_gain(level)) return -1;
    // Applied when samples are read, so those already waiting in the ring get the new level.
    mic_level = level;
    return 0;
}

int operator_audioif::set_channel_mute(bool mute) {
    channel_mute = mute;
    return 0;
}

int operator_audioif::set_output_device(const std::string& name, int) {
    ULOG_DEBUG_AT(262, "setting output device to " << name);
    std::lock_guard<std::mutex> guard(device_mutex);
    // Only the name is stored here; a stream that is already open is not touched.
    output_device = name;
    return 0;
}

int operator_audioif::set_input_device(const std::string& name, int) {
    ULOG_DEBUG_AT(270, "setting input device to " << name);
    std::lock_guard<std::mutex> guard(device_mutex);
    input_device = name;
    return 0;
}

std::string operator_audioif::open_problem() {
    // The copy is made while the guard is held, so the caller gets a string that no other thread
    // changes.
    std::lock_guard<std::mutex> guard(device_mutex);
    return last_open_problem;
}

// ---------------------------------------------------------------- output

void operator_audioif::empty_channel_ring() {
    std::lock_guard<std::mutex> guard(output_mutex);
    channel_ring.clear();
}

// Adds the playback sample to one second source: the channel ring if it has a sample, otherwise
// the voice queue. Returns false when no source delivered, which lets the caller tell a gap from a
// silent sample.
bool operator_audioif::next_output_sample(float* out) {
    std::lock_guard<std::mutex> guard(output_mutex);
    float playback = 0.0f;
    float second = 0.0f;
    bool delivered = playback_ring.take(playback);
    if (channel_ring.take(second)) {
        delivered = true;
    } else if (voice_queue.empty()) {
        if (!voice_starved) bus::console_out_printf("went empty\n");
        // Once the queue has run dry, voice stays silent until more than voice_start_samples are
        // waiting: exactly that many is not enough, one more is. This stops it from stuttering on
        // every few samples that arrive, and the flag limits each message to the change of state.
        voice_starved = true;
    } else if (!voice_starved || voice_queue.size() > voice_start_samples) {
        if (voice_starved) {
            bus::console_out_printf("got enough!\n");
            voice_starved = false;
        }
        second = voice_queue.front();
        voice_queue.pop_front();
        delivered = true;
    }
    *out = playback + second;
    return delivered;
}

void operator_audioif::write_channel_audio(const float* samples, std::size_t count) {
    std::lock_guard<std::mutex> guard(output_mutex);
    if (!output_open.load()) {
        // Nothing is kept for a closed output, so stale audio is not heard when it opens again.
        channel_ring.clear();
        return;
    }
    const bool mute = channel_mute.load();
    const float level = channel_level.load();
    // Muted audio is queued as zeros and not skipped, so the timing stays the same and unmuting
    // resumes in step.
    for (std::size_t i = 0; i < count; ++i) channel_ring.put_overwrite(mute ? 0.0f : samples[i] * level);
}

void operator_audioif::write_voice_audio(const float* samples, std::size_t count) {
    std::lock_guard<std::mutex> guard(output_mutex);
    if (!output_open.load()) {
        voice_queue.clear();
        return;
    }
    const bool mute = channel_mute.load();
    const float level = channel_level.load();
    for (std::size_t i = 0; i < count; ++i) voice_queue.push_back(mute ? 0.0f : samples[i] * level);
    // The oldest samples go first, which bounds the delay: at 30 over the limit, the first 30 are
    // erased and the newest audio stays.
    if (voice_queue.size() > voice_queue_limit)
        voice_queue.erase(voice_queue.begin(),
                          voice_queue.begin() +
                              static_cast<std::ptrdiff_t>(voice_queue.size() - voice_queue_limit));
}

// Blocks the caller while the ring is full, so a long sound is fed in as the stream drains it.
void operator_audioif::write_play_samples(const float* samples, int count) {
    {
        // A new sound replaces whatever is left of the previous one.
        std::lock_guard<std::mutex> guard(output_mutex);
        // Cleared before the open test, so a closed output also loses the rest of the previous
        // sound.
        playback_ring.clear();
        if (!output_open.load()) return;
    }
    for (int i = 0; i < count; ++i) {
        for (;;) {
            {
                // Locked anew for each sample and released before the sleep; next_output_sample
                // needs the same mutex to make room.
                std::lock_guard<std::mutex> guard(output_mutex);
                if (!playback_ring.full()) {
                    playback_ring.put(samples[i] * beep_level.load());
                    break;
                }
            }
            // Nothing drains the ring of a closed stream.
            if (!output_open.load() || !running.load()) return;
            std::this_thread::sleep_for(playback_full_pause);
        }
    }
}

// ---------------------------------------------------------------- WAV files

bool operator_audioif::is_format_supported(const QAudioFormat& format) {
    return format.codec() == QLatin1String("audio/pcm") &&
           format.sampleType() == QAudioFormat::SignedInt && format.sampleSize() == 16 &&
           format.byteOrder() == QAudioFormat::LittleEndian;
}

// Builds text such as "8000 Hz 16 bit signed LE mono". A default-constructed format gives an empty
// string, and a codec other than PCM gives its name alone.
QString operator_audioif::format_to_string(const QAudioFormat& format) {
    if (format == QAudioFormat()) return QString();
    if (format.codec() != QLatin1String("audio/pcm")) return format.codec();

    QString type;
    switch (format.sampleType()) {
        case QAudioFormat::SignedInt: type = QStringLiteral("signed"); break;
        case QAudioFormat::UnSignedInt: type = QStringLiteral("unsigned"); break;
        case QAudioFormat::Float: type = QStringLiteral("float"); break;
        default: type = QStringLiteral("unknown"); break;
    }
    const QString order = format.byteOrder() == QAudioFormat::LittleEndian
                              ? QStringLiteral("LE")
                              : QStringLiteral("BE");
    QString channels;
    switch (format.channelCount()) {
        case 1: channels = QStringLiteral("mono"); break;
        case 2: channels = QStringLiteral("stereo"); break;
        default: channels = QStringLiteral("%1 channels").arg(format.channelCount()); break;
    }
    return QStringLiteral("%1 Hz %2 bit %3 %4 %5")
        .arg(format.sampleRate())
        .arg(format.sampleSize())
        .arg(type, order, channels);
}

void operator_audioif::play(const QString& fileName) {
    if (!output_open.load()) return;

    // A child of this object for as long as the file is read.
    std::unique_ptr<WavFile> file(new WavFile(this));
    if (!file->open(fileName)) {
        ULOG_DEBUG_AT(386, "Could not open file: " << fileName.toStdString());
        return;
    }
    if (!is_format_supported(file->fileFormat())) {
        qDebug().noquote() << QStringLiteral("Audio format not supported: ") +
                                  format_to_string(file->fileFormat());
        return;
    }
    // The limit is applied to bytes while a sample takes two, so an accepted file yields at most
    // playback_ring_slots / 2 samples.
    if (file->size() > playback_ring_slots) {
        ULOG_DEBUG_AT(392, "File is too large: " << fileName.toStdString() << file->size());
        return;
    }

    // Never more than the limit, whatever the file claims to be (a pipe
    // reports size 0).
    const QByteArray bytes = file->read(playback_ring_slots);
    // The header's length is capped by what was really read. A claim of 1000 bytes with 601 read
    // gives min(500, 300) = 300 samples, and the odd byte is dropped.
    const std::size_t count =
        std::min<std::size_t>(file->dataLength() / 2, static_cast<std::size_t>(bytes.size()) / 2);
    std::vector<float> samples(count);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (std::size_t i = 0; i < count; ++i) {
        // Joining the bytes by hand works on any host byte order and alignment. The cast restores
        // the sign: bytes 00 80 form 32768, which becomes -32768.
        const auto value = static_cast<int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        samples[i] = value * pcm16_scale;
    }
    write_play_samples(samples.data(), static_cast<int>(count));
    file->close();
}

// ---------------------------------------------------------------- microphone

void operator_audioif::push_mic_sample(float sample) {
    {
        std::lock_guard<std::mutex> guard(mic_mutex);
        mic_ring.put_overwrite(sample);
        // Set under the same lock as the sample, so a reader that sees the flag also finds the
        // sample.
        mic_data = true;
    }
    mic_cond.notify_one();
}

// Blocks until the requested number of samples has been copied, across several wakeups if needed:
// for 160 wanted and 100 in the ring, it copies 100, waits, then takes 60 more. A request for zero
// returns without waiting.
void operator_audioif::read_mic_samples(float* samples, uint32_t* count) {
    const uint32_t wanted = *count;
    uint32_t copied = 0;
    while (copied < wanted) {
        std::unique_lock<std::mutex> lock(mic_mutex);
        mic_cond.wait(lock, [this] { return mic_data || !running.load(); });
        // Reset before the ring is drained and under the lock, so a later push raises it again and
        // is not lost.
        mic_data = false;
        // UINT32_MAX in the count tells the caller that audio has stopped. Samples copied before
        // that are not reported.
        if (!running.load()) {
            *count = UINT32_MAX;
            return;
        }
        const float level = mic_level.load();
        float sample = 0.0f;
        while (copied < wanted && mic_ring.take(sample)) samples[copied++] = sample * level;
    }
    *count = copied;
}

// ---------------------------------------------------------------- control

void operator_audioif::control() {
    while (running.load()) {
        mailbox::ui_audio_ctrl_req.wait();
        // The wakeup from stop_control brings no request, so the flag is tested before the mailbox
        // is read.
        if (!running.load()) return;
        // Drains all waiting requests before sleeping again, since several may have arrived by one
        // wakeup.
        while (!mailbox::ui_audio_ctrl_req.empty()) {
            std::string text;
            mailbox::ui_audio_ctrl_req.get(text);
            AudioControlMsg msg;
            // Clearing drops fields left from a partial parse; the request is then handled as a
            // default message and still gets a reply.
            if (!msg.ParseFromString(text)) msg.Clear();
            switch (msg.type()) {
                case UI_STREAM_CLOSE_DEVICE:
                    close_device();
                    // Records that the close was asked for; stop() closes the device without
                    // setting this.
                    closed_by_request = true;
                    msg.set_type(OK);
                    break;
                case UI_STREAM_OPEN_DEVICE:
                    // Its failure is reported by open_device itself.
                    open_device();
                    // OK says that the request was handled, not that a stream is now open.
                    msg.set_type(OK);
                    break;
                default:
                    bus::console_out_printf("unhandled control message type %d\n",
                                            static_cast<int>(msg.type()));
                    msg.set_type(ERR);
                    break;
            }
            // The request object is sent back with only its type changed, one reply for each
            // request in the order received.
            mailbox::ui_audio_ctrl_rep.post(msg.SerializeAsString());
        }
    }
}
