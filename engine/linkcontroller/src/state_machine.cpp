// linkcontroller: the link state machine. The allowed transitions are one
// table; go_idle and link_failed end a call.
#include <array>
#include <initializer_list>

#include "bus/log.h"
#include "linkcontroller/linkcontroller.h"

namespace {

// What a refused transition does.
enum class refusal {
    logged,       // ERROR line, state kept
    logged_idle,  // ERROR line, state set to idle (no clean-up)
    silent,       // no line, state kept
};

// The flag that opens a conditional target.
enum class opened_by { none, allcall_linked, calling_inlink_or_allcall, calling_allcall };

// One row holds what a state may do next. A target found in neither mask is refused, and that
// includes the row's own state when its bit is missing.
struct transition_row {
    uint64_t allowed;      // targets, a bit each; the own state where it is "already there"
    uint64_t conditional;  // targets opened by `flag`
    opened_by flag;
    refusal refused;
};

// Packs state numbers into a bit mask: targets({0, 3}) gives 1 | 8 = 9. The shifted one has to be
// 64 bits wide because row 0 lists states 32 to 34, which a 32-bit shift could not hold.
constexpr uint64_t targets(std::initializer_list<int> states) {
    uint64_t bits = 0;
    for (int s : states) bits |= uint64_t{1} << s;
    return bits;
}

constexpr auto none = opened_by::none;
constexpr auto logged = refusal::logged;

// The row index is the state number, so rows must stay in numeric order and a new state needs its
// row at its own position. Reading row 9: target 10 is open at any time, target 8 only while
// calling_inlink_ or calling_allcall_ is set, and anything else is logged with the state left at
// 9.
constexpr std::array<transition_row, 35> kTransitions{{
    /* 0 */ {targets({1, 2, 3, 4, 5, 6, 7, 9, 11, 16, 18, 24, 26, 27, 28, 29, 30, 31, 32, 33,
                      34}),
             targets({8, 15}), opened_by::allcall_linked, logged},
    /* 1 */ {targets({0, 3}), 0, none, refusal::silent},
    /* 2 */ {targets({0, 2, 5, 7}), 0, none, refusal::logged_idle},
    /* 3 */ {targets({0, 2, 3, 4, 5, 6, 7}), 0, none, refusal::logged_idle},
    /* 4 */ {targets({0, 3}), 0, none, refusal::silent},
    /* 5 */ {targets({0, 2, 3}), 0, none, refusal::logged_idle},
    /* 6 */ {targets({0, 3}), 0, none, refusal::logged_idle},
    /* 7 */ {targets({0}), 0, none, refusal::logged_idle},
    /* 8 */ {targets({0, 9, 11, 14, 27, 28}), 0, none, logged},
    /* 9 */ {targets({10}), targets({8}), opened_by::calling_inlink_or_allcall, logged},
    /* 10 */ {targets({0, 8, 9, 12, 27}), 0, none, logged},
    /* 11 */ {targets({13}), 0, none, logged},
    /* 12 */ {targets({8}), 0, none, logged},
    /* 13 */ {targets({0, 8}), 0, none, logged},
    /* 14 */ {targets({0, 25}), 0, none, logged},
    /* 15 */ {targets({0, 18, 19, 21, 22}), 0, none, logged},
    /* 16 */ {targets({17}), targets({15}), opened_by::calling_allcall, logged},
    /* 17 */ {targets({0, 16, 19, 22, 29}), 0, none, logged},
    /* 18 */ {targets({20}), 0, none, logged},
    /* 19 */ {targets({0, 15, 16, 29}), 0, none, logged},
    /* 20 */ {targets({0, 15}), 0, none, logged},
    /* 21 */ {targets({0}), 0, none, logged},
    /* 22 */ {targets({15, 23}), 0, none, logged},
    /* 23 */ {targets({15, 22}), 0, none, logged},
    /* 24 */ {targets({0, 24, 26, 33}), 0, none, logged},
    /* 25 */ {targets({0}), 0, none, logged},
    /* 26 */ {targets({0, 24}), 0, none, logged},
    /* 27 */ {targets({0, 9}), 0, none, logged},
    /* 28 */ {targets({0, 9}), 0, none, logged},
    /* 29 */ {targets({0, 16}), 0, none, logged},
    /* 30 */ {targets({0, 1}), 0, none, logged},
    /* 31 */ {targets({0, 3}), 0, none, logged},
    /* 32 */ {targets({0, 2}), 0, none, logged},
    /* 33 */ {targets({0, 24, 26}), 0, none, logged},
    /* 34 */ {targets({0, 11}), 0, none, refusal::logged_idle},
}};

// The range test must come before the shift, since shifting by a negative count or by 64 and more
// is undefined. Such targets simply count as not allowed.
bool has_target(uint64_t bits, int32_t target) {
    return target >= 0 && target < 64 && ((bits >> target) & 1u) != 0;
}

}  // namespace

// Moves to the target if the row of the present state permits it and returns whether it did.
// Callers test the result before they transmit, so a refused step sends nothing.
bool linkcontroller::next_state(int32_t target) {
    // force_next_state stores its argument unchecked, so state_ can lie outside the table. Without
    // this test the index below would read past the array.
    if (state_ < 0 || state_ >= static_cast<int32_t>(kTransitions.size())) return false;
    const transition_row& row = kTransitions[state_];
    bool open = false;
    switch (row.flag) {
        case opened_by::none: break;
        case opened_by::allcall_linked: open = allcall_linked_; break;
        case opened_by::calling_inlink_or_allcall: open = calling_inlink_ || calling_allcall_; break;
        case opened_by::calling_allcall: open = calling_allcall_; break;
    }
    // A conditional target counts only while its flag is set. From state 0, target 8 passes with
    // allcall_linked_ true and is refused and logged otherwise.
    if (has_target(row.allowed, target) || (open && has_target(row.conditional, target))) {
        state_ = target;
        return true;
    }
    switch (row.refused) {
        case refusal::logged:
            ULOG_ERROR("bad next state " << target);
            break;
        case refusal::logged_idle:
            ULOG_ERROR("error invalid next state " << target << " going idle");
            // Only state_ changes here. Timers, stations and call fields keep their values, so a
            // caller that needs them cleared must still call go_idle after the false result.
            state_ = eSTATE_IDLE;
            break;
        case refusal::silent:
            break;
    }
    return false;
}

// Skips the table and the range check and cannot fail. A value outside the table makes next_state
// refuse everything until state_ is set directly again, as go_idle does.
bool linkcontroller::force_next_state(int32_t target) {
    ULOG_WARNING("forcing state to " << target);
    state_ = target;
    return true;
}

// Clears what belongs to a single call. Link flags, station lists and timers are left to go_idle,
// which calls this as part of its own clean-up.
void linkcontroller::reset_call_values() {
    lqa_poll_to_address_.clear();
    lqa_poll_message_.clear();
    lqa_poll_no_link_ = false;
    no_link_call_ = false;
    // With this flag down, the conditional targets 8 and 15 of state 0 are closed again.
    allcall_linked_ = false;
    calling_allcall_ = false;
    anycall_linked_ = false;
    anycall_calling_ = false;
    netcall_calling_ = false;
    anycall_response_ = false;
    netcall_response_ = false;
    qsy_traffic_ = false;
    caps_orderwire_ = 0;
    caps_looked_up_ = false;
    call_has_message_ = false;
    aqc_dtm_call_ = false;
    lbt_activity_detected_ = false;
    selcall_link_ = false;
    selcall_burst_ = false;
    page_link_ = false;
    page_burst_ = false;
    twas_multi_channel_ = false;
    location_report_wanted_ = false;
    aqc_resource_type_ = 0;
    group_call_kind_ = 0;
    group_call_name_.clear();
    call_message_.clear();
    call_to_address_.clear();
    call_preamble_ms_ = 0;
    // ale_call_lbt_expired sends this value as the conclusion of its call, so 5 is the default
    // conclusion for a new call.
    last_from_address_type_ = 5;
}

bool linkcontroller::in_sounding_round() const {
    return state_ == eSTATE_ALE_SOUND_LBT || state_ == eSTATE_ALE_SOUND_TX ||
           state_ == eSTATE_ALE_SOUND_SCAN_WAIT;
}

void linkcontroller::go_idle() {
    route_local_.clear();
    route_remote_.clear();
    remote_endpoint_.clear();
    // The peer is told before linking_with_remote_ and the active client are reset further down,
    // because both are needed to reach it.
    if (linking_with_remote_.load()) {
        if (const auto client = active_client()) client->proxy_unlink();
    }

    // A round cut short (an abort, a radio or keying fault, the transmit
    // watchdog) still leaves its network's next sounding scheduled; a
    // deferred round is taken up again by the sounding step instead.
    if (in_sounding_round() && !sounding_deferred_ && sounding_network_ != nullptr &&
        sounding_network_->sounding_timer.is_stopped()) {
        // This has to precede the change to idle: in_sounding_round reads state_ and would answer
        // false afterwards. A sounding timer that is already running is left alone.
        ale_sounding_network_sounding_timer_restart();
    }
    // Assigned directly rather than through next_state, so that no table row can refuse the way to
    // idle.
    state_ = eSTATE_IDLE;
    lqa_poll_active_ = false;
    lqa_poll_then_call_ = false;
    linking_with_remote_ = false;
    calling_inlink_ = false;
    aqc_linked_ = false;
    ale_linked_ = false;
    set_active_client(nullptr);
    lqa_poll_replies_ = 0;

    called_stations_.clear();
    linked_stations_.clear();
    // A queued poll call keeps its flag: soundings stay off until it starts.
    reset_call_values();

    link_activity_timer_.stop();
    selcall_call_timer_.stop();
    dtm_block_timer_.stop();
    tx_timer_.stop();

    dtm_buffer_.clear();
    // Block sequence bits count within one link.
    dtm_repeat_window_.stop();
    // Neither 0 nor 1, so the first block of the next link matches no earlier sequence bit.
    last_sent_dtm_bit_ = -1;
    current_network_.name = "NO NETWORK";
    current_channel_.name = "NO CHANNEL";
    // Channel and network are placeholders from here on. Code that still needs the old frequency
    // must read it before calling go_idle.
    current_channel_.frequency = -1.0;
}

// The state is already idle when the events go out, and scanning resumes last. The reason must not
// refer to a member that go_idle clears, such as call_message_, or the events would carry an empty
// text.
void linkcontroller::link_failed(const std::string& reason) {
    go_idle();
    deliver_lcevt_link_failed(reason);
    deliver_lcevt_user_status_message(reason);
    catctrl_scan_resume(0);
}
