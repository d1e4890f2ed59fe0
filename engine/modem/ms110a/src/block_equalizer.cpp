#include "ms110a/block_equalizer.h"
#include "ms110a/equalizer_watch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
using cd = std::complex<double>;

constexpr double symbol_rate = 2400.0;
// The fading the tracker is built for: Gaussian Doppler spectrum of this
// standard deviation (a 5 Hz two-sigma spread).
constexpr double design_doppler_sigma_hz = 2.5;
constexpr float initial_profile = 0.1f;
constexpr float profile_weight = 0.1f;       // of one frame in the delay profile
constexpr float noise_weight = 0.2f;         // of one frame in the noise variance
constexpr float minimum_noise = 1e-4f;
constexpr float tap_floor_factor = 2.0f;     // a tap carries power above this x the median
constexpr float tap_relative_floor = 0.01f;  // and above this x the strongest
constexpr float minimum_bias = 1e-3f;
constexpr double turn_weight = 0.05;          // of one frame in the offset estimate
// A prior from the pass before is never trusted beyond this variance.
constexpr double minimum_prior_variance = 1e-3;

// Complex products written out for the solvers' inner loops. std::complex's
// operator* checks every product for not-a-number and calls out to recover
// it, which costs the loops most of their time; these are the same sums,
// term for term (the conjugate's minus signs moved, which is exact), so
// every result is the same to the bit.
inline cd product(cd a, cd b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
// a * conj(b)
inline cd product_conj(cd a, cd b) {
    return {a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag()};
}

// The solvers below take the matrix's bandwidth: entries more than `band`
// off the diagonal are zero (a data block's symbols only meet within the
// channel's spread), and so are they in the Cholesky factor. Skipping them
// leaves every sum as it was, term for term.

// Cholesky factor of the Hermitian positive definite n x n matrix a (row-major,
// both triangles filled), in place (lower triangle). A pivot that rounding
// made non-positive is replaced by a tiny one.
void cholesky(std::vector<cd>& a, int n, int band) {
    for (int j = 0; j < n; ++j) {
        cd* row_j = &a[static_cast<size_t>(j) * n];
        const int first_j = std::max(0, j - band);
        double d = row_j[j].real();
        for (int k = first_j; k < j; ++k) d -= std::norm(row_j[k]);
        const double pivot = std::sqrt(std::max(d, 1e-12));
        row_j[j] = pivot;
        const double inverse = 1.0 / pivot;
        const int last_i = std::min(n - 1, j + band);
        for (int i = j + 1; i <= last_i; ++i) {
            cd* row_i = &a[static_cast<size_t>(i) * n];
            cd s = row_i[j];
            for (int k = std::max(first_j, i - band); k < j; ++k) s -= product_conj(row_i[k], row_j[k]);
            row_i[j] = s * inverse;
        }
    }
}

// Solves L L^H x = b in place, L from `cholesky`.
void cholesky_solve(const std::vector<cd>& l, int n, int band, std::vector<cd>& b) {
    for (int i = 0; i < n; ++i) {
        const cd* row = &l[static_cast<size_t>(i) * n];
        cd s = b[i];
        for (int k = std::max(0, i - band); k < i; ++k) s -= product(row[k], b[k]);
        b[i] = s / row[i].real();
    }
    for (int i = n - 1; i >= 0; --i) {
        cd s = b[i];
        const int last = std::min(n - 1, i + band);
        for (int k = i + 1; k <= last; ++k) s -= product_conj(b[k], l[static_cast<size_t>(k) * n + i]);
        b[i] = s / l[static_cast<size_t>(i) * n + i].real();
    }
}

// Entry i of column k of L^-1, the entries before it in `column`.
inline cd inverse_entry(const cd* row, int k, int i, int band, const cd* column) {
    cd s = i == k ? cd(1.0) : cd(0.0);
    for (int q = std::max(k, i - band); q < i; ++q) s -= product(row[q], column[q]);
    return s / row[i].real();
}

// The diagonal of (L L^H)^-1: column k of L^-1 by forward substitution.
// Each entry waits on the division before it; two columns side by side
// (each summed in its own order, as alone) keep the divider busy.
void inverse_diagonal(const std::vector<cd>& l, int n, int band, std::vector<cd>& work, std::vector<double>& diag) {
    diag.assign(n, 0.0);
    work.assign(2 * static_cast<size_t>(n), cd(0.0));
    cd* const first = work.data();
    cd* const second = work.data() + n;
    int k = 0;
    for (; k + 1 < n; k += 2) {
        first[k] = inverse_entry(&l[static_cast<size_t>(k) * n], k, k, band, first);
        double sum_first = std::norm(first[k]), sum_second = 0.0;
        for (int i = k + 1; i < n; ++i) {
            const cd* row = &l[static_cast<size_t>(i) * n];
            first[i] = inverse_entry(row, k, i, band, first);
            second[i] = inverse_entry(row, k + 1, i, band, second);
            sum_first += std::norm(first[i]);
            sum_second += std::norm(second[i]);
        }
        diag[k] = sum_first;
        diag[k + 1] = sum_second;
    }
    if (k < n) diag[k] = std::norm(inverse_entry(&l[static_cast<size_t>(k) * n], k, k, band, first));
}

// Mean square error of a decision at this noise variance: the nearest
// wrong point's probability times its squared distance.
float decision_variance(float noise, int step) {
    const float half_distance = std::sin(static_cast<float>(step) * std::numbers::pi_v<float> / 8.0f);
    const float error = std::erfc(half_distance / std::sqrt(std::max(noise, 1e-6f)));
    return std::min(1.0f, error * 4.0f * half_distance * half_distance);
}

std::complex<float> decide(std::complex<float> estimate, int scrambler, int step) {
    const std::complex<float> reference = std::polar(1.0f, static_cast<float>(scrambler) * std::numbers::pi_v<float> / 4.0f);
    const float angle = static_cast<float>(step) * std::numbers::pi_v<float> / 4.0f;
    const float k = std::round(std::arg(estimate * std::conj(reference)) / angle);
    return reference * std::polar(1.0f, k * angle);
}

// The mean and variance of a symbol of the rate's constellation (points
// `step` tribits apart from the scrambler's) given an unbiased estimate of
// it with this noise variance.
void soft_symbol(std::complex<float> estimate, float noise, int scrambler, int step,
                 std::vector<std::complex<double>>& mean, std::vector<double>& variance, int k) {
    const int points = 8 / step;
    double likelihood[8];
    std::complex<double> point[8];
    double best = -1e300;
    const double inverse_noise = 1.0 / std::max(static_cast<double>(noise), 1e-6);
    for (int i = 0; i < points; ++i) {
        point[i] = std::complex<double>(std::polar(1.0f, static_cast<float>(scrambler + i * step) * std::numbers::pi_v<float> / 4.0f));
        likelihood[i] = -std::norm(std::complex<double>(estimate) - point[i]) * inverse_noise;
        best = std::max(best, likelihood[i]);
    }
    double total = 0.0;
    std::complex<double> sum = 0.0;
    for (int i = 0; i < points; ++i) {
        const double p = std::exp(likelihood[i] - best);
        total += p;
        sum += p * point[i];
    }
    mean[k] = sum / total;
    variance[k] = std::clamp(1.0 - std::norm(mean[k]), minimum_prior_variance, 1.0);
}
}  // namespace

constinit thread_local ms110a_equalizer_watch* ms110a_block_equalizer::watch = nullptr;

ms110a_block_equalizer::ms110a_block_equalizer(int span, int lead)
    : span_(std::max(span, 2)), lead_(std::clamp(lead, 0, std::max(span, 2) - 1)) {
    reset();
}

void ms110a_block_equalizer::reset() {
    samples_.assign(sample_ring, cf(0.0f));
    symbol_of_sample_.assign(sample_ring, -1);
    symbols_.assign(symbol_ring, symbol());
    next_sample_ = 0;
    next_symbol_ = 0;
    run_first_ = -1;
    block_first_ = -1;
    block_last_ = -1;
    preamble_count_ = 0;
    data_started_ = false;
    jobs_.clear();
    solved_.clear();
    pending_out_.clear();
    h_.assign(span_, cf(0.0f));
    h_left_.assign(span_, cf(0.0f));
    h_before_.assign(span_, cf(0.0f));
    p_.assign(span_, initial_profile);
    profile_.assign(span_, initial_profile);
    taps_.clear();
    for (int j = 0; j < span_; ++j) taps_.push_back(j);
    t_h_ = 0.0;
    have_estimate_ = false;
    rotation_ = 0.0;
    turn_average_ = 0.0;
    noise_ = 0.1f;
    estimates_ = 0;
}

void ms110a_block_equalizer::push(cf x) {
    const size_t slot = static_cast<size_t>(next_sample_) & sample_mask;
    samples_[slot] = x;
    symbol_of_sample_[slot] = -1;
    ++next_sample_;
    if (!jobs_.empty()) run_ready();
}

void ms110a_block_equalizer::add_symbol(const symbol& s) {
    symbol entry = s;
    entry.sample = next_sample_ - 1;
    if (entry.sample >= 0) symbol_of_sample_[static_cast<size_t>(entry.sample) & sample_mask] = next_symbol_;
    at(next_symbol_) = entry;
    ++next_symbol_;
}

void ms110a_block_equalizer::known(cf point, int scrambler) {
    symbol s;
    s.value = point;
    s.variance = 0.0f;
    s.scrambler = scrambler;
    s.type = kind_known;
    add_symbol(s);
    const int64_t m = next_symbol_ - 1;
    if (data_started_) {
        if (run_first_ < 0) run_first_ = m;
        return;
    }
    if (++preamble_count_ == preamble_segment) {
        jobs_.push_back({m - preamble_segment + 1, m, 1, 0, false});
        preamble_count_ = 0;
    }
}

void ms110a_block_equalizer::decided(cf point) {
    symbol s;
    s.value = point;
    s.variance = 0.0f;
    s.type = kind_decided;
    add_symbol(s);
    const int64_t m = next_symbol_ - 1;
    if (data_started_) return;
    if (++preamble_count_ == preamble_segment) {
        jobs_.push_back({m - preamble_segment + 1, m, 1, 0, false});
        preamble_count_ = 0;
    }
}

void ms110a_block_equalizer::unknown(int scrambler, int step) {
    symbol s;
    s.scrambler = scrambler;
    s.step = static_cast<int8_t>(std::clamp(step, 1, 4));
    s.type = kind_unknown;
    s.data = true;
    add_symbol(s);
    const int64_t m = next_symbol_ - 1;
    if (!data_started_ && watch) watch->first_data_sample = at(m).sample;
    data_started_ = true;
    if (block_first_ < 0) block_first_ = m;
    block_last_ = m;
}

void ms110a_block_equalizer::end_known() {
    if (run_first_ < 0) return;
    job w{run_first_, next_symbol_ - 1, 1, 0, true};
    if (block_first_ >= 0) {
        w.block_first = block_first_;
        w.block_last = block_last_;
    }
    jobs_.push_back(w);
    run_first_ = -1;
    block_first_ = -1;
}

int64_t ms110a_block_equalizer::symbol_at_sample(int64_t n) const {
    if (n < 0 || n >= next_sample_ || n < next_sample_ - static_cast<int64_t>(sample_ring)) return -1;
    const int64_t m = symbol_of_sample_[static_cast<size_t>(n) & sample_mask];
    if (m < 0 || m < next_symbol_ - static_cast<int64_t>(symbol_ring)) return -1;
    return m;
}

double ms110a_block_equalizer::position(const block_channel& c, int64_t m) {
    if (c.t_right <= c.t_left) return 0.0;
    return std::clamp((static_cast<double>(m) - c.t_left) / (c.t_right - c.t_left), 0.0, 1.0);
}

ms110a_block_equalizer::cf ms110a_block_equalizer::tap_at(const block_channel& c, int j, int64_t m) {
    const cf left = c.left[j];
    if (c.t_right <= c.t_left) return left;
    return left + static_cast<float>(position(c, m)) * (c.right[j] - left);
}

const ms110a_block_equalizer::symbol* ms110a_block_equalizer::cancel(int64_t m, std::complex<double> h,
                                                                     std::complex<double>& r, double& extra) {
    const symbol& s = at(m);
    if (s.type == kind_unknown) {
        extra += std::norm(h);
        return nullptr;
    }
    r -= h * std::complex<double>(s.value);
    extra += s.variance * std::norm(h);
    return &s;
}

ms110a_block_equalizer::block_channel ms110a_block_equalizer::channel_for(const job& w, const std::vector<cf>& left,
                                                                          const std::vector<cf>& right, double t_left,
                                                                          double t_right) const {
    if (watch && watch->channel) return {w.block_first, w.block_last, left, right, t_left, t_right, taps_,
                                         std::vector<float>(p_.size(), 0.0f), noise_};
    return {w.block_first, w.block_last, left, right, t_left, t_right, taps_, p_, noise_};
}

bool ms110a_block_equalizer::held(const block_channel& c) const {
    // Every sample the block's echoes reach, and every symbol on them.
    const int64_t oldest_sample = next_sample_ - static_cast<int64_t>(sample_ring);
    const int64_t oldest_symbol = next_symbol_ - static_cast<int64_t>(symbol_ring);
    const int64_t reach = max_lag(c.taps) - min_lag(c.taps);
    return c.first >= oldest_symbol + reach && at_const(c.first).sample + min_lag(c.taps) - reach >= oldest_sample;
}

bool ms110a_block_equalizer::take(std::vector<output>& out) {
    if (pending_out_.empty()) return false;
    out.insert(out.end(), pending_out_.begin(), pending_out_.end());
    pending_out_.clear();
    return true;
}

void ms110a_block_equalizer::run_ready() {
    while (!jobs_.empty()) {
        const job w = jobs_.front();
        // Every sample that the known symbols reach through the taps, and
        // every symbol that reaches those samples.
        if (next_sample_ <= at(w.known_last).sample + max_lag() - min_lag()) return;
        jobs_.erase(jobs_.begin());
        run(w, pending_out_);
    }
}

void ms110a_block_equalizer::run(const job& w, std::vector<output>& out) {
    const double t = 0.5 * static_cast<double>(w.known_first + w.known_last);
    const bool block = w.block_first <= w.block_last;
    if (estimates_ == 0) {
        // No idea of the channel yet: correlate for the delay profile first.
        update_profile(w);
        select_taps();
    }
    if (block && have_estimate_) {
        // Only the estimate before the block is known yet, and the taps turn
        // at the carrier's residual offset across it: a 2 Hz offset turns
        // them a quarter radian from one probe to the next at 2400 bps,
        // which pushed the decisions near the block's end over their
        // boundaries where a path faded; those wrong decisions then spoilt
        // the probe's estimate (a long-interleave message on two paths 5 ms
        // apart fading at 1 Hz, its data at the preamble's mean frequency
        // 2 Hz off, read 0.5 % of its bits wrong at 40 dB and was cut).
        tentative_.resize(h_.size());
        const cf turn = std::polar(1.0f, static_cast<float>(rotation_ * (t - t_h_)));
        for (size_t j = 0; j < h_.size(); ++j) tentative_[j] = h_[j] * turn;
        solve_block(channel_for(w, h_, tentative_, t_h_, t), pass::tentative, nullptr);
    }
    const double t_left = t_h_;
    // The probe's own symbols are measured with the channel found before
    // them: a channel fitted to the same samples would make noise look
    // like a signal.
    h_before_ = h_;
    estimate(w, t);
    if (watch && data_started_) watch->estimates.push_back({at((w.known_first + w.known_last) / 2).sample, h_, taps_});
    if (block) {
        solved_.push_back(channel_for(w, h_left_, h_, t_left, t));
        solve_block(solved_.back(), pass::final, &out);
        while (!solved_.empty() && !held(solved_.front())) solved_.pop_front();
    }
    if (w.probe) probe_outputs(w, out);
    update_profile(w);
    select_taps();
}

void ms110a_block_equalizer::estimate(const job& w, double t) {
    const int k_taps = static_cast<int>(taps_.size());
    const double dt = have_estimate_ ? (t - t_h_) / symbol_rate : 1e9;
    const double spread = 2.0 * std::numbers::pi * design_doppler_sigma_hz * dt;
    const double rho = have_estimate_ ? std::exp(-0.5 * spread * spread) : 0.0;
    // The taps turn at the carrier's residual offset besides fading.
    const cd a = rho * std::polar(1.0, have_estimate_ ? rotation_ * (t - t_h_) : 0.0);

    a_.assign(static_cast<size_t>(k_taps) * k_taps, cd(0.0));
    b_.assign(k_taps, cd(0.0));
    std::vector<double> prior(k_taps);
    for (int i = 0; i < k_taps; ++i) {
        const int j = taps_[i];
        const double q = rho * rho * p_[j] + (1.0 - rho * rho) * profile_[j];
        prior[i] = std::max(q, 1e-6);
        a_[static_cast<size_t>(i) * k_taps + i] = 1.0 / prior[i];
        b_[i] = a * cd(h_[j]) / prior[i];
    }

    const int64_t n_first = at(w.known_first).sample + min_lag();
    const int64_t n_last = std::min(at(w.known_last).sample + max_lag(), next_sample_ - 1 + min_lag());
    std::vector<cd> x(k_taps);
    struct observation {
        int64_t n;
        double extra;
        bool clean;
    };
    std::vector<observation> used;
    for (int64_t n = n_first; n <= n_last; ++n) {
        double extra = 0.0;
        bool any = false;
        for (int i = 0; i < k_taps; ++i) {
            const int j = taps_[i];
            const int64_t m = symbol_at_sample(n - lag(j));
            x[i] = 0.0;
            if (m < 0) continue;
            const symbol& s = at(m);
            if (s.type == kind_unknown) {
                extra += profile_[j];
                continue;
            }
            x[i] = cd(s.value);
            extra += s.variance * profile_[j];
            any = true;
        }
        if (!any) continue;
        const double weight = 1.0 / (noise_ + extra);
        const cd r = cd(sample(n));
        for (int i = 0; i < k_taps; ++i) {
            if (x[i] == 0.0) continue;
            const cd wx = weight * std::conj(x[i]);
            cd* row = &a_[static_cast<size_t>(i) * k_taps];
            for (int q = 0; q < k_taps; ++q)
                if (x[q] != 0.0) row[q] += wx * x[q];
            b_[i] += wx * r;
        }
        used.push_back({n, extra, extra < 0.5 * noise_});
    }

    cholesky(a_, k_taps, k_taps);
    cholesky_solve(a_, k_taps, k_taps, b_);
    inverse_diagonal(a_, k_taps, k_taps, l_, diag_);

    // The previous estimate, smoothed with this one, for the block between.
    h_left_ = h_;
    for (int i = 0; i < k_taps && have_estimate_; ++i) {
        const int j = taps_[i];
        const cd gain = std::conj(a) * static_cast<double>(p_[j]) / prior[i];
        h_left_[j] = h_[j] + cf(gain * (b_[i] - a * cd(h_[j])));
    }
    // The residual offset: the mean turn per symbol from one estimate to
    // the next, weighed by the taps' power.
    if (have_estimate_ && t > t_h_) {
        cd turn = 0.0;
        double power = 0.0;
        for (int i = 0; i < k_taps; ++i) {
            turn += b_[i] * std::conj(cd(h_[taps_[i]]));
            power += std::norm(b_[i]);
        }
        if (power > 0.0 && std::abs(turn) > 0.0) {
            const double per_symbol = std::arg(turn) / (t - t_h_);
            turn_average_ = (1.0 - turn_weight) * turn_average_ + turn_weight * std::polar(std::abs(turn) / power, per_symbol);
            rotation_ = std::arg(turn_average_);
        }
    }
    std::fill(h_.begin(), h_.end(), cf(0.0f));
    std::vector<float> p(span_);
    for (int j = 0; j < span_; ++j) p[j] = profile_[j];
    for (int i = 0; i < k_taps; ++i) {
        h_[taps_[i]] = cf(b_[i]);
        p[taps_[i]] = static_cast<float>(diag_[i]);
    }
    p_ = p;
    if (!have_estimate_) h_left_ = h_;
    t_h_ = t;
    have_estimate_ = true;
    ++estimates_;

    // Noise from the residuals, less what the uncertain symbols explain and
    // the taps' share of the degrees of freedom; observations that depend
    // much on uncertain symbols are left out.
    double residual = 0.0;
    int clean = 0;
    for (const observation& o : used) {
        if (!o.clean) continue;
        cf fit = 0.0f;
        for (int j : taps_) {
            const int64_t m = symbol_at_sample(o.n - lag(j));
            if (m >= 0) fit += h_[j] * at(m).value;
        }
        residual += std::norm(sample(o.n) - fit) - o.extra;
        ++clean;
    }
    if (clean > k_taps + 4) {
        const double frame_noise = residual / static_cast<double>(clean - k_taps / 2);
        const float weight = estimates_ <= 2 ? 1.0f : noise_weight;
        noise_ = std::max(minimum_noise, (1.0f - weight) * noise_ + weight * static_cast<float>(frame_noise));
    }
}

void ms110a_block_equalizer::solve_block(const block_channel& c, pass kind, std::vector<output>* out) {
    const int n_symbols = static_cast<int>(c.last - c.first + 1);
    const size_t size = static_cast<size_t>(n_symbols);
    gram_.assign(size * size, cd(0.0));
    matched_.assign(size, cd(0.0));

    const int64_t n_first = at(c.first).sample + min_lag(c.taps);
    const int64_t n_last = std::min(at(c.last).sample + max_lag(c.taps), next_sample_ - 1 + min_lag(c.taps));
    std::vector<std::pair<int, cd>> entries;
    int band = 0;   // the furthest apart two symbols of the block share a sample
    ms110a_equalizer_watch* const watching = watch;
    const bool known_channel = watching && watching->channel;
    std::vector<cf> given;
    int64_t given_sample = -1;
    for (int64_t n = n_first; n <= n_last; ++n) {
        cd r = cd(sample(n));
        double extra = 0.0;
        entries.clear();
        for (int j : c.taps) {
            const int64_t m = symbol_at_sample(n - lag(j));
            if (m < 0) continue;
            cd h = cd(tap_at(c, j, m));
            if (known_channel) {
                if (given_sample != at(m).sample) watching->channel(given_sample = at(m).sample, given);
                h = cd(given[static_cast<size_t>(j)]);
            }
            // The tap's estimation error leaves that much of the unit
            // symbol it carries unexplained (it matters most in a fade).
            extra += c.error[j];
            if (m >= c.first && m <= c.last) {
                entries.emplace_back(static_cast<int>(m - c.first), h);
                continue;
            }
            cancel(m, h, r, extra);
        }
        if (entries.empty()) continue;
        const auto [lowest, highest] = std::minmax_element(
            entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        band = std::max(band, highest->first - lowest->first);
        const double weight = 1.0 / (c.noise + extra);
        for (const auto& [col_a, h_a] : entries) {
            const cd wa = weight * std::conj(h_a);
            cd* row = &gram_[static_cast<size_t>(col_a) * size];
            for (const auto& [col_b, h_b] : entries) row[col_b] += product(wa, h_b);
            matched_[col_a] += product(wa, r);
        }
    }

    // Linear MMSE first (every symbol's prior zero mean, unit variance);
    // then, on the final pass, again with each symbol's prior taken from the
    // pass before (the mean and variance of its constellation point given
    // that pass's estimate), so that the symbols the channel made clear
    // cancel their echoes from the ones a fade left unclear. Each output is
    // extrinsic: its own prior divided out of the joint Gaussian posterior,
    // which leaves it unbiased and its noise honest.
    prior_mean_.assign(size, cd(0.0));
    prior_variance_.assign(size, 1.0);
    next_mean_.assign(size, cd(0.0));
    next_variance_.assign(size, 1.0);
    if (kind == pass::again) {
        for (size_t k = 0; k < size; ++k) {
            const symbol& s = at(c.first + static_cast<int64_t>(k));
            prior_mean_[k] = cd(s.value);
            prior_variance_[k] = std::clamp(static_cast<double>(s.variance), minimum_prior_variance, 1.0);
        }
    }
    const int passes = kind == pass::final ? 1 + cancellation_passes : 1;
    if (watching && kind == pass::final) {
        const int64_t middle = c.first + n_symbols / 2;
        std::vector<cf> response(static_cast<size_t>(span_), cf(0.0f));
        for (int j : c.taps) response[static_cast<size_t>(j)] = tap_at(c, j, middle);
        watching->blocks.push_back({at(middle).sample, response, c.taps});
    }
    for (int pass = 0; pass < passes; ++pass) {
        a_ = gram_;
        b_ = matched_;
        for (size_t k = 0; k < size; ++k) {
            a_[k * size + k] += 1.0 / prior_variance_[k];
            b_[k] += prior_mean_[k] / prior_variance_[k];
        }
        cholesky(a_, n_symbols, band);
        cholesky_solve(a_, n_symbols, band, b_);
        inverse_diagonal(a_, n_symbols, band, l_, diag_);
        const bool last = pass + 1 == passes;
        for (int k = 0; k < n_symbols; ++k) {
            const double v = prior_variance_[k];
            const double bias = std::max(static_cast<double>(minimum_bias), 1.0 - diag_[k] / v);
            const cf estimate = cf((b_[k] - diag_[k] * prior_mean_[k] / v) / bias);
            const float noise = static_cast<float>(diag_[k] / bias);
            symbol& s = at(c.first + k);
            if (!last) {
                soft_symbol(estimate, noise, s.scrambler, s.step, next_mean_, next_variance_, k);
                continue;
            }
            if (kind == pass::again) {
                // The symbol keeps its prior for the blocks and probes its echoes reach.
                out->push_back({estimate, noise, decide(estimate, s.scrambler, s.step), s.scrambler, false, c.first + k});
                continue;
            }
            const cf decision = decide(estimate, s.scrambler, s.step);
            if (watching && kind == pass::final) {
                watching->blocks.back().noise += noise;
                ++watching->blocks.back().symbols;
            }
            s.type = kind_decided;
            s.value = decision;
            s.variance = decision_variance(noise, s.step);
            if (out) out->push_back({estimate, noise, decision, s.scrambler, false, c.first + k});
        }
        if (!last) {
            prior_mean_ = next_mean_;
            prior_variance_ = next_variance_;
        }
    }
}

void ms110a_block_equalizer::solve_again(std::vector<output>& outputs, const std::vector<prior>& priors) {
    const int64_t oldest_symbol = next_symbol_ - static_cast<int64_t>(symbol_ring);
    for (size_t i = 0; i < outputs.size() && i < priors.size(); ++i) {
        const int64_t m = outputs[i].index;
        if (outputs[i].known || m < oldest_symbol || m >= next_symbol_) continue;
        symbol& s = at(m);
        s.type = kind_decided;
        s.value = priors[i].mean;
        s.variance = priors[i].variance;
    }
    std::vector<output> fresh;
    for (const block_channel& c : solved_) {
        if (!held(c)) continue;
        const auto first = std::lower_bound(outputs.begin(), outputs.end(), c.first,
                                            [](const output& o, int64_t m) { return o.index < m; });
        if (first == outputs.end() || first->index > c.last) continue;
        fresh.clear();
        // The block's own channel is kept as it was, for the next iteration.
        block_channel refitted = c;
        if (!(watch && watch->channel)) refit(refitted);
        solve_block(refitted, pass::again, &fresh);
        auto o = first;
        for (const output& f : fresh) {
            while (o != outputs.end() && o->index < f.index) ++o;
            if (o == outputs.end()) break;
            if (o->index == f.index) *o = f;
        }
    }
}

void ms110a_block_equalizer::refit(block_channel& c) {
    // The response at both ends of the block again, with the block's data
    // symbols as further known ones (each with its prior's variance): a
    // correction to either end, whose prior is the estimate's error, fitted
    // to what the interpolated response leaves unexplained in the block's
    // samples.
    const int k_taps = static_cast<int>(c.taps.size());
    const int unknowns = 2 * k_taps;
    const size_t size = static_cast<size_t>(unknowns);
    a_.assign(size * size, cd(0.0));
    b_.assign(size, cd(0.0));
    for (int i = 0; i < k_taps; ++i) {
        const double prior = std::max(static_cast<double>(c.error[c.taps[i]]), 1e-6);
        a_[static_cast<size_t>(i) * size + i] = 1.0 / prior;
        a_[static_cast<size_t>(i + k_taps) * size + i + k_taps] = 1.0 / prior;
    }
    const int64_t n_first = at(c.first).sample + min_lag(c.taps);
    const int64_t n_last = at(c.last).sample + max_lag(c.taps);
    std::vector<cd> x(size);
    for (int64_t n = n_first; n <= n_last; ++n) {
        cd r = cd(sample(n));
        double extra = 0.0;
        bool any = false;
        for (int i = 0; i < k_taps; ++i) {
            const int j = c.taps[i];
            x[i] = x[i + k_taps] = 0.0;
            const int64_t m = symbol_at_sample(n - lag(j));
            if (m < 0) continue;
            const symbol* s = cancel(m, cd(tap_at(c, j, m)), r, extra);
            if (!s) continue;
            const double alpha = position(c, m);
            x[i] = (1.0 - alpha) * cd(s->value);
            x[i + k_taps] = alpha * cd(s->value);
            any = true;
        }
        if (!any) continue;
        const double weight = 1.0 / (c.noise + extra);
        for (size_t i = 0; i < size; ++i) {
            if (x[i] == 0.0) continue;
            const cd wx = weight * std::conj(x[i]);
            cd* row = &a_[i * size];
            for (size_t q = 0; q < size; ++q) row[q] += wx * x[q];
            b_[i] += wx * r;
        }
    }
    cholesky(a_, unknowns, unknowns);
    cholesky_solve(a_, unknowns, unknowns, b_);
    inverse_diagonal(a_, unknowns, unknowns, l_, diag_);
    for (int i = 0; i < k_taps; ++i) {
        const int j = c.taps[i];
        c.left[j] += cf(b_[i]);
        c.right[j] += cf(b_[i + k_taps]);
        c.error[j] = static_cast<float>(0.5 * (diag_[i] + diag_[i + k_taps]));
    }
}

void ms110a_block_equalizer::probe_outputs(const job& w, std::vector<output>& out) {
    const std::vector<cf>& h = h_before_;
    // Each known symbol from the samples its taps reach, with every other
    // symbol there cancelled; samples that still hold symbols not yet
    // decided count less.
    for (int64_t k = w.known_first; k <= w.known_last; ++k) {
        const symbol& s = at(k);
        if (s.type != kind_known) continue;
        cd num = 0.0;
        double den = 0.0;
        for (int j : taps_) {
            const int64_t n = s.sample + lag(j);
            if (n < 0 || n >= next_sample_ || n < next_sample_ - static_cast<int64_t>(sample_ring)) continue;
            cd r = cd(sample(n));
            double extra = 0.0;
            for (int q : taps_) {
                const int64_t m = symbol_at_sample(n - lag(q));
                if (m >= 0 && m != k) cancel(m, cd(h[q]), r, extra);
            }
            const double weight = 1.0 / (noise_ + extra);
            num += weight * std::conj(cd(h[j])) * r;
            den += weight * std::norm(h[j]);
        }
        if (den <= 0.0) continue;
        out.push_back({cf(num / den), static_cast<float>(1.0 / den), s.value, s.scrambler, true, k});
    }
}

void ms110a_block_equalizer::update_profile(const job& w) {
    const int64_t first = w.block_first <= w.block_last ? w.block_first : w.known_first;
    const int64_t n_first = at(first).sample - lead_;
    const int64_t n_last = std::min(at(w.known_last).sample + span_ - 1 - lead_, next_sample_ - 1 - lead_);
    std::vector<cd> correlation(span_, cd(0.0));
    std::vector<int> count(span_, 0);
    // Every sample's symbol looked up once: each is asked for at all the
    // span's lags.
    const int64_t lowest = n_first - lag(span_ - 1);
    std::vector<int64_t> symbols(static_cast<size_t>(std::max<int64_t>(0, n_last - lag(0) - lowest + 1)));
    for (size_t i = 0; i < symbols.size(); ++i) symbols[i] = symbol_at_sample(lowest + static_cast<int64_t>(i));
    const auto symbol_of = [&](int64_t n) { return symbols[static_cast<size_t>(n - lowest)]; };
    for (int64_t n = n_first; n <= n_last; ++n) {
        // The residual after the estimated taps; any unknown symbol on
        // them spoils the sample.
        cd e = cd(sample(n));
        bool usable = true;
        for (int j : taps_) {
            const int64_t m = symbol_of(n - lag(j));
            if (m < 0) continue;
            const symbol& s = at(m);
            if (s.type == kind_unknown) {
                usable = false;
                break;
            }
            e -= product(cd(h_[j]), cd(s.value));
        }
        if (!usable) continue;
        for (int j = 0; j < span_; ++j) {
            const int64_t m = symbol_of(n - lag(j));
            if (m < 0 || m < first || m > w.known_last) continue;
            const symbol& s = at(m);
            if (s.type == kind_unknown) continue;
            correlation[j] += product_conj(e, cd(s.value));
            ++count[j];
        }
    }
    const float weight = estimates_ == 0 ? 1.0f : profile_weight;
    for (int j = 0; j < span_; ++j) {
        if (count[j] == 0) continue;
        const cf tap = h_[j] + cf(correlation[j] / static_cast<double>(count[j]));
        profile_[j] = (1.0f - weight) * profile_[j] + weight * std::norm(tap);
    }
}

void ms110a_block_equalizer::select_taps() {
    std::vector<float> sorted = profile_;
    std::nth_element(sorted.begin(), sorted.begin() + span_ / 2, sorted.end());
    const float median = sorted[span_ / 2];
    const float strongest = *std::max_element(profile_.begin(), profile_.end());
    const float floor = std::max(tap_floor_factor * median, tap_relative_floor * strongest);
    std::vector<int> order;
    for (int j = 0; j < span_; ++j)
        if (profile_[j] > floor || profile_[j] == strongest) order.push_back(j);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return profile_[a] > profile_[b]; });
    if (static_cast<int>(order.size()) > max_taps) order.resize(max_taps);
    std::sort(order.begin(), order.end());
    taps_ = order;
}
