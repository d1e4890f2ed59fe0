// linkcontroller: automatic position reports, at an interval ("ON STATION")
// and after the station has moved far enough ("ON THE MOVE"), as an ALE
// call carrying a GPR text or asking for a one-minute location report.
#include <charconv>
#include <chrono>
#include <cmath>

#include <date/date.h>

#include "bus/clock.h"
#include "bus/log.h"
#include "bus/registry.h"
#include "bus/wire_text.h"
#include "linkcontroller/linkcontroller.h"
#include "linkcontrollertxmsg.pb.h"
#include "messagetype.pb.h"

namespace {

// Fixed notation with six decimals, whatever the process locale is.
std::string fixed6(double value) {
    // Large enough for any double: up to 309 digits before the point, a sign, the point and six
    // decimals, 317 characters in all. That is why the result of to_chars is used without a check.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    return std::string(buf, res.ptr);
}

// |degrees| with the hemisphere letter in place of the decimal point.
std::string gpr_angle(double degrees, char negative, char positive) {
    // The sign is carried by the letter alone. For a latitude of -33.5 the text is "33.500000" and
    // becomes "33S500000"; zero counts as positive and gets N or E.
    std::string text = fixed6(std::fabs(degrees));
    const char letter = degrees < 0 ? negative : positive;
    const auto point = text.find('.');
    if (point == std::string::npos) {
        text += letter;
    } else {
        text[point] = letter;
    }
    return text;
}

// "NOT-SET" is a placeholder that counts as no value, just like empty text.
bool unset(const std::string& value) { return value.empty() || value == "NOT-SET"; }

}  // namespace

// Great-circle distance by the haversine formula, with arguments in degrees and the result in
// kilometres on a sphere of radius 6371. One degree of latitude gives about 111.2. Longitudes on
// either side of 180 degrees need no special care, because only the squared sine of half their
// difference is used.
double linkcontroller::distance_km(double lat1, double lon1, double lat2, double lon2) {
    constexpr double kPi = 3.141592653589793;
    const auto radians = [](double degrees) { return degrees * kPi / 180; };
    const double phi1 = radians(lat1);
    const double phi2 = radians(lat2);
    const double dphi = radians(lat2 - lat1);
    const double dlambda = radians(lon2 - lon1);
    const double a = std::pow(std::sin(dphi / 2), 2) +
                     std::cos(phi1) * std::cos(phi2) * std::pow(std::sin(dlambda / 2), 2);
    return 6371 * 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

void linkcontroller::position_moved() {
    // Measured from the last reference point, not from the previous fix. With a minimum change of
    // 5, a 3 km step does nothing, and another 3 km in the same direction makes d about 6 and
    // triggers the report.
    const double d = distance_km(last_report_latitude_, last_report_longitude_, gps_latitude_,
                                 gps_longitude_);
    // Small steps add up: the reference moves only when a report is due.
    if (position_report_min_change_ > 0 && std::fabs(d) > position_report_min_change_) {
        ULOG_INFO("Position changed by " << d << " km, sending report in "
                                         << position_change_delay_ms_ / 1000 << " seconds");
        // Nothing is sent here: position_report_timing sends the report once this timer has
        // expired, with the position known at that time.
        start_timer(position_change_timer_, position_change_delay_ms_);
        last_report_latitude_ = gps_latitude_;
        last_report_longitude_ = gps_longitude_;
    }
}

// Reports at an interval need all four: the switch, a positive interval, an address and a network.
// If one is missing the timer is stopped, so this can be called after any change to these
// settings. It does not touch the timer for reports on movement.
void linkcontroller::start_position_report_timer() {
    if (gps_automatic_reports_ && position_report_interval_ms_ > 0 &&
        !unset(position_report_dest_addr_) && !unset(position_report_dest_network_)) {
        ULOG_INFO("Starting Position Report Timer...");
        start_timer(position_report_timer_, position_report_interval_ms_);
    } else {
        position_report_timer_.stop();
    }
}

void linkcontroller::position_report_timing() {
    // Reads the interval anew each time, so a setting changed meanwhile is followed.
    const auto restart_interval = [this] {
        if (position_report_interval_ms_ > 0) {
            start_timer(position_report_timer_, position_report_interval_ms_);
        } else {
            position_report_timer_.stop();
        }
    };
    const auto launching = [this](const char* when) {
        ULOG_EXTRA("launching position call (" << when << ") with to address: "
                                               << position_report_dest_addr_
                                               << " network: " << position_report_dest_network_
                                               << " with GPR: " << int(position_report_use_gpr_));
    };
    // Movement is looked at first and at most one report goes out per call. If both timers have
    // expired, the movement report is sent and the interval starts again from now, so no second
    // report follows straight after it.
    if (position_change_timer_.is_expired()) {
        launching("on change");
        send_position_report("ON THE MOVE");
        restart_interval();
        // This timer runs once per movement: left expired, it would trigger the same report on the
        // next call. position_moved starts it again.
        position_change_timer_.stop();
    } else if (position_report_timer_.is_expired()) {
        launching("on interval");
        send_position_report("ON STATION");
        // Done whether or not the report could be sent, so a failed one is tried again only after
        // a full interval.
        restart_interval();
    }
}

// Returns -1 when the report is refused or the station's own address cannot be found, and 0
// otherwise. An unset address or network also returns 0, after a warning, so 0 does not prove that
// a call was queued.
int linkcontroller::send_position_report(const std::string& reason) {
    if (unset(position_report_dest_addr_) || unset(position_report_dest_network_)) {
        ULOG_WARNING_AT(160,
                        "Invalid position report configuration, not sending report. Check settings!");
        return 0;
    }
    const std::string& dest = position_report_dest_addr_;
    std::string to = dest;
    constexpr const char* kAnycall = "ANYCALL type call is not supported for position reports";
    if (dest == "ALLCALL") {
        // The stored names are turned into ALE address patterns: "ALLCALL" becomes "@?@", and
        // "ALLCALL7" keeps its eighth character and becomes "@7@". An ordinary address goes
        // through unchanged.
        to = "@?@";
    } else if (dest.size() == 8 && dest.rfind("ALLCALL", 0) == 0) {
        to = std::string("@") + dest[7] + "@";
    } else if (dest == "ANYCALL") {
        ULOG_ERROR_AT(99, kAnycall);
        return -1;
    } else if (dest.size() == 8 && dest.rfind("ANYCALL", 0) == 0) {
        ULOG_ERROR_AT(104, kAnycall);
        return -1;
    } else if (dest.size() == 9 && dest.rfind("ANYCALL", 0) == 0) {
        ULOG_ERROR_AT(109, kAnycall);
        return -1;
    }

    LinkControllerTxMsg call;
    call.set_type(LCTX_MIL_STD_188_141A_ALE);
    call.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
    call.set_to_address(bus::to_wire_text(to));
    call.set_ignore_lbt(false);
    if (position_report_use_gpr_) {
        ulmar::Network network;
        network.name = position_report_dest_network_;
        // A GPR text names the sender, so the station's own address in this network is needed
        // first. Without it no call is queued, as the report could not say whose position it is.
        std::string own;
        if (get_transaction_address(network, own) != 0) {
            ULOG_ERROR_AT(128, "Failed to get own address for network "
                                   << position_report_dest_network_
                                   << " : not sending postion report!");
            return -1;
        }
        std::string text;
        build_gpr_text(own, gps_time_, gps_latitude_, gps_longitude_, gps_altitude_, reason,
                       text);
        call.set_message(text);
    } else {
        // Without GPR no text is built here; the flag leaves the location report to whoever
        // handles the request, and the own address is not looked up.
        call.set_location_report(true);
    }
    call.set_network(bus::to_wire_text(position_report_dest_network_));
    call.set_qsy_traffic(false);
    call.set_lqa_test(false);
    call.set_link_on_test_complete(false);
    call.set_use_twas(true);
    call.add_channels()->set_name("AUTO");
    // The call is queued as an internal transmit request, not sent directly. The event that
    // follows therefore means that the report was handed over, not that it has been on the air.
    mailbox::selcallcontroller_txmsg_intern.post(call.SerializeAsString());
    deliver_lcevt_sending_position();
    return 0;
}

void linkcontroller::build_gpr_text(const std::string& own_address, const std::string& gps_time,
                                    double latitude, double longitude, double altitude,
                                    const std::string& reason, std::string& text) {
    // The UTC date, to go with the UTC time of the fix.
    const auto today = date::year_month_day(std::chrono::floor<date::days>(bus::now()));
    text = "GPR*" + own_address + "*";
    text += gpr_angle(latitude, 'S', 'N') + "*";
    text += gpr_angle(longitude, 'W', 'E') + "*";
    text += fixed6(altitude) + "M*";
    text += std::to_string(int(today.year())) + std::to_string(unsigned(today.month())) +
            std::to_string(unsigned(today.day()));
    // Drops the fraction of a second: "123519.00" becomes "123519". Without a point find returns
    // npos and substr keeps the whole text.
    text += gps_time.substr(0, gps_time.find('.'));
    text += "*" + reason;
}
