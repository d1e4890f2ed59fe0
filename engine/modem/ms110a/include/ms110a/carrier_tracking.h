#pragma once
// Carrier tracking and signal-presence checks of the MIL-STD-188-110A
// receiver, one symbol at a time:
//
//  - ms110a_ekf: an extended Kalman filter of carrier phase (radians) and
//    frequency (radians per symbol) driven by a phase-error measurement;
//    the receiver sets its carrier oscillator from it after every update.
//  - ms110a_lock_monitor: the lock detector (a smoothed coherence ratio that
//    declares lock after enough symbols) and the coherence (DCD) monitor
//    that, once armed, declares the signal lost after a long run of low
//    coherence.
//  - ms110a_carrier_check: a 2-second window of frequency estimates whose
//    spread, checked every 150 symbols, tells a wandering (lost) carrier; it
//    also yields the carrier frequency error for the status record.
//  - ms110a_slip_detector: finds a 45-degree phase slip from the known
//    symbols of two consecutive probes.
//
// All owned and run by the receive thread; no locks.

#include <complex>
#include <cstdint>
#include <vector>

class ms110a_ekf {
public:
    static constexpr float measurement_noise = 0.5f;
    static constexpr float acquisition_phase_noise = 5e-6f;
    static constexpr float acquisition_frequency_noise = 5e-6f;
    static constexpr float tracking_phase_noise = 1e-6f;
    static constexpr float tracking_frequency_noise = 1e-7f;
    static constexpr float initial_p00 = 0.01f;
    static constexpr float initial_p11 = 4e-6f;
    static constexpr float covariance_floor = 1e-12f;
    static constexpr float frequency_limit = 0.06544985f;   // rad/symbol, 25 Hz at 2400 baud

    ms110a_ekf() { clear(); }

    // Phase and frequency 0, initial covariance, acquisition mode.
    void clear();
    // Starts from a phase and a frequency (limited to the range), initial
    // covariance, acquisition mode.
    void start(float phase, float frequency);
    // One symbol with phase-error measurement e.
    void update(float e);
    // Widens the covariance at the start of a probe.
    void inflate();
    // Adds a known phase step (a corrected cycle slip).
    void correct_phase(float step) { phi_ += step; }
    // Replaces the frequency (limited to the range), covariance kept.
    void set_frequency(float w) { w_ = limit_frequency(w); }

    void set_tracking(bool on) { tracking_ = on; }
    bool tracking() const { return tracking_; }
    float phase() const { return phi_; }
    float frequency() const { return w_; }
    float p00() const { return p00_; }
    float p01() const { return p01_; }
    float p10() const { return p10_; }
    float p11() const { return p11_; }

    static float limit_frequency(float w);

private:
    void initial_covariance();

    float phi_ = 0.0f;
    float w_ = 0.0f;
    float p00_ = 0.0f, p01_ = 0.0f, p10_ = 0.0f, p11_ = 0.0f;
    bool tracking_ = false;
};

class ms110a_lock_monitor {
public:
    static constexpr float lock_old_weight = 0.995f;
    static constexpr float lock_new_weight = 0.004999995f;
    static constexpr float lock_threshold = 0.65f;
    static constexpr uint32_t lock_minimum_symbols = 350;
    static constexpr float coherence_coefficient = 0.9916667f;
    static constexpr float coherence_threshold = 0.35f;
    static constexpr uint32_t coherence_run = 720;
    // The run in a message's data until its end pattern is seen: a deep
    // fade of every path can hold the coherence low for a second or more,
    // and only the end pattern tells that the signal is meant to go.
    static constexpr uint32_t fade_run = 3600;

    // Not locked, not armed, not lost, every accumulator and counter 0; the
    // coherence run stays as set.
    void clear();
    // Consecutive low-coherence symbols that declare the signal lost
    // (`coherence_run` unless set).
    void set_coherence_run(uint32_t symbols) { run_ = symbols; }
    uint32_t run() const { return run_; }
    // One symbol of magnitude m and phase error e. Returns true on the
    // symbol where lock is declared.
    bool update(float magnitude, float phase_error);
    // Starts watching the coherence (low-coherence count 0).
    void arm();
    // A stretch of `symbols` symbols judged as a whole (a probe and its
    // frame, a few 75 bps symbols) and whether it showed the signal. Once
    // armed, stretches without it for as long as the coherence run also
    // declare the signal lost: a statistic steadier than the coherence,
    // which noise can lift above its threshold now and then.
    void signal_evidence(bool signal, uint32_t symbols);

    bool locked() const { return locked_; }
    float metric() const { return metric_; }
    uint32_t symbols() const { return counter_; }
    uint32_t lock_symbol() const { return lock_symbol_; }
    float coherence() const { return coherence_; }
    bool armed() const { return armed_; }
    bool lost() const { return lost_; }
    uint32_t low_coherence_count() const { return low_count_; }

private:
    float numerator_ = 0.0f;
    float denominator_ = 0.0f;
    float metric_ = 0.0f;
    bool locked_ = false;
    uint32_t counter_ = 0;
    uint32_t lock_symbol_ = 0;
    float coherence_ = 0.0f;
    bool armed_ = false;
    bool lost_ = false;
    uint32_t low_count_ = 0;
    uint32_t silent_symbols_ = 0;   // since the last stretch that showed the signal
    uint32_t run_ = coherence_run;
};

class ms110a_carrier_check {
public:
    static constexpr unsigned window_length = 4800;
    static constexpr unsigned period = 150;
    static constexpr float default_threshold = 2.0f;
    static constexpr float sample_rate = 4800.0f;

    ms110a_carrier_check();

    // Window filled with zeros, call count 0 (the error estimate stays).
    void reset();
    // Pushes the oscillator frequency f (rad/sample at 4800 samples/s).
    // Every 150th call computes the frequency error and the spread of the
    // window; returns true, after printing "carrier variance = ..." on
    // standard output, when the spread exceeds the threshold.
    bool check(float f);
    // Mean of the window in hertz, as of the last evaluation.
    float frequency_error_hz() const { return fer_; }
    float last_spread() const { return spread_; }

private:
    std::vector<float> window_;
    unsigned next_ = 0;
    unsigned calls_ = 0;
    float fer_ = 0.0f;
    float spread_ = 0.0f;
};

// Per-probe phase-slip test on the known symbols of the probe's second half.
class ms110a_slip_detector {
public:
    using cf = std::complex<float>;

    // Forgets any earlier estimate.
    void clear();
    // Restarts the accumulation for a probe of k known symbols.
    void start_probe(int known_symbols);
    // Adds a derotated known symbol. Returns true when the probe's
    // evaluation point has been reached.
    bool add(cf z);
    // Evaluates the accumulated symbols. Returns the confirmed slip in
    // radians (a multiple of pi/4, and prints the "CYCLE SLIP" line on
    // standard error) or 0.
    float evaluate();

    int evaluation_count() const { return evaluation_count_; }

private:
    cf accumulator_ = 0.0f;
    int count_ = 0;
    int evaluation_count_ = 0;
    float previous_ = 0.0f;
};
