// linkcontroller: the settings it follows while running (position reports,
// the station's position, the HFLink call sign, the data-mode behaviour and
// the remote HF sites). The others are read at start-up and changed by
// control commands.

#include "bus/console.h"
#include "bus/log.h"
#include "lc_internal.h"
#include "linkcontroller/linkcontroller.h"
#include "settingsdbctrlmsg.pb.h"

// Applies changes from the settings database to the running controller. Each event carries one
// name and one value; the name picks a branch, the value is converted, and the matching member is
// replaced. Settings that decide whether interval position reports run also call
// start_position_report_timer, which starts or stops the timer from the members as they then
// stand, so the member must be set first. A new list of remote sites tears down the existing
// clients and opens new ones, which is refused while a remote link is in use.
void linkcontroller::settingsdb_events_work(const std::string& event) {
    SettingsDbCtrlMsg change;
    if (!change.ParseFromString(event)) ULOG_ERROR("FAILED TO PARSE");
    const std::string& value = change.config_value();
    // A change without a value (a deleted setting) is not applied.
    if (value.empty()) return;
    const std::string& key = change.config_name();
    using linkctl::to_double;
    using linkctl::to_int;

    // A value that does not convert leaves the member as it was.
    const auto guarded = [](const char* error, auto apply) {
        // The conversions throw on text without a number and on values out of range. Since the
        // conversion comes before the assignment, a throw skips the assignment, the log line and
        // any timer call in the same branch.
        try {
            apply();
        } catch (const std::exception& e) {
            ULOG_ERROR(error << e.what());
        }
    };

    // Names that match no branch fall through the chain without a log line.
    if (key == "myHfLinkCall") {
        my_hflink_call_ = value;
        ULOG_INFO("updating HFLink reporter callsign to " << bus::escape_received(value));
    } else if (key == "GpsLocationLat") {
        // Only stores the coordinate. Latitude and longitude arrive as separate events, so between
        // the two the position is half old and half new; no distance check is made from here.
        guarded("failed to set: ", [&] {
            gps_latitude_ = to_double(value);
            ULOG_INFO("Loaded GPS LAT: = " << gps_latitude_);
        });
    } else if (key == "GpsLocationLon") {
        guarded("failed to set: ", [&] {
            gps_longitude_ = to_double(value);
            ULOG_INFO("Loaded GPS LON: = " << gps_longitude_);
        });
    } else if (key == "gpsAutomaticReports") {
        guarded("failed to set gpsAutomaticReports: ", [&] {
            // Any non-zero number switches the reports on. The timer call that follows then starts
            // the timer, or stops it when the value was 0.
            gps_automatic_reports_ = to_int(value) != 0;
            ULOG_INFO("Automatic Position Reports: " << int(gps_automatic_reports_));
            start_position_report_timer();
        });
    } else if (key == "gpsResponseEnabled") {
        guarded("failed to set gpsResponseEnabled: ", [&] {
            gps_response_enable_ = to_int(value) != 0;
            ULOG_INFO("Position Report Response: " << int(gps_response_enable_));
        });
    } else if (key == "positionReportInterval") {
        guarded("failed to set positionReportInterval: ", [&] {
            // The setting is in minutes and the member in milliseconds: "15" becomes 900000. Huge
            // values are clamped by minutes_to_ms instead of overflowing, and zero or a negative
            // value makes the timer call below stop the interval reports.
            position_report_interval_ms_ = linkctl::minutes_to_ms(linkctl::to_int64(value));
            ULOG_INFO("Position Report Interval: " << position_report_interval_ms_);
            start_position_report_timer();
        });
    } else if (key == "positionReportDestAddr") {
        // The value is never empty here, as empty ones returned above. "NOT-SET" is stored like
        // any other text, and start_position_report_timer then treats the address as missing and
        // stops the timer.
        position_report_dest_addr_ = value;
        ULOG_INFO("Position Report Destination Address: " << bus::escape_received(value));
        start_position_report_timer();
    } else if (key == "positionReportDestNetwork") {
        position_report_dest_network_ = value;
        ULOG_INFO("Position Report Destination Network: " << bus::escape_received(value));
        start_position_report_timer();
    } else if (key == "positionReportMinChange") {
        guarded("failed to set positionReportMinChange: ", [&] {
            // Compared with a distance in kilometres in position_moved, so "5" means a report once
            // the station is more than 5 km from the last reference point.
            position_report_min_change_ = to_int(value);
            ULOG_INFO("Position Report Trigger On Minimum Change: "
                      << position_report_min_change_);
            // Zero switches the reports on movement off. position_moved then schedules nothing
            // new, but a report already waiting on this timer would still go out if it were not
            // stopped here.
            if (position_report_min_change_ == 0) position_change_timer_.stop();
        });
    } else if (key == "positionReportUseGpr") {
        guarded("failed to set positionReportUseGpr: ", [&] {
            position_report_use_gpr_ = to_int(value) != 0;
            ULOG_INFO("Position Report Use GPR format: " << int(position_report_use_gpr_));
        });
    } else if (key == "dataModeBehavior") {
        // Only 0, 1 and 2; anything else, a text that is no number included,
        // is refused and the controller goes on.
        int behaviour = -1;
        // The exception is swallowed on purpose: behaviour keeps -1, which the range check below
        // refuses, so bad text and bad numbers share one error line. Text after the digits is
        // ignored by to_int, so "2x" counts as 2.
        try {
            behaviour = to_int(value);
        } catch (const std::exception&) {
        }
        if (behaviour >= 0 && behaviour <= 2) {
            // Value 1 selects voice mode before scanning and the others data mode; value 2 also
            // switches to voice when a link is made. The new value takes effect at the next such
            // step, not at once.
            data_mode_behavior_ = behaviour;
        } else {
            ULOG_ERROR("invalid DataModeBehavior in settings DB, ignoring");
        }
    } else if (key == "hfSystemServers") {
        replace_remote_site_clients(value);
    }
}

// All or nothing at the start only: once the check for a remote link has passed, the old clients
// go before any new one is opened, and a failure further down does not bring them back.
void linkcontroller::replace_remote_site_clients(const std::string& list) {
    if (linking_with_remote_.load()) {
        ULOG_ERROR("will not attempt to update clients while in use. You must close your links "
                   "and restart to load the new configuration");
        return;
    }
    bus::console_err() << "Update hfSystemServers: " << bus::escape_received(list);
    // Read before the teardown, because the message after it reports how many clients there were.
    const size_t old_count = remote_clients_.size();
    destroy_remote_site_clients(true);
    bus::console_err() << "list has " << old_count << " clients";

    // split returns empty pieces for doubled or trailing separators: "a;b;" gives "a", "b" and "",
    // and the last one is skipped.
    for (const std::string& piece : linkctl::split(list, ';')) {
        if (piece.empty()) continue;
        bus::console_err() << "creating new client with address " << bus::escape_received(piece);
        std::string why;
        // A piece that cannot be opened costs only itself: the reason is logged and the loop goes
        // on, so the list may end up with fewer clients than addresses.
        if (auto client = open_remote_site_client(piece, why)) {
            remote_clients_.push_back(std::move(client));
        } else {
            ULOG_ERROR("failed to start client for " << bus::escape_received(piece) << ":" << why);
        }
    }
}
