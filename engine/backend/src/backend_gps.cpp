// The GPS receiver: opened from its settings, read on the GPS thread, each
// position published and every fix handed to the link controller; and the
// host's handling of setting changes.

#include <charconv>
#include <string_view>

#include "backend/backend.h"
#include "bus/log.h"
#include "net/activity_reports.h"
#include "bus/registry.h"
#include "bus/wire_text.h"
#include "counted_scope.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace {

// A setting's value as it goes into a log line: values may come from
// imported configuration files.
std::string shown(std::string_view value) { return bus::escape_received(value); }

// A decimal integer in the 32-bit signed range: leading white space and a
// sign, then digits; what follows them is ignored. False, with the reason,
// when there is no number or it does not fit.
bool to_int32(std::string_view text, int& value, std::string& error) {
    const std::string_view original = text;
    while (!text.empty() && (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')))
        text.remove_prefix(1);
    // from_chars takes a minus sign but not a plus sign.
    if (!text.empty() && text.front() == '+' && !(text.size() > 1 && text[1] == '-'))
        text.remove_prefix(1);
    const std::errc ec = std::from_chars(text.data(), text.data() + text.size(), value).ec;
    if (ec == std::errc()) return true;
    error = "\"" + shown(original) + "\" " +
            (ec == std::errc::result_out_of_range ? "is out of the 32-bit integer range"
                                                  : "is not a decimal number");
    return false;
}

}  // namespace

int backend::get_setting(const std::string& name, std::string& value) {
    SettingsDbCtrlMsg request;
    request.set_type(GET_SETTING);
    request.set_config_name(name);
    std::string reply;
    settingsdb_ctrl(request.SerializeAsString(), reply);
    SettingsDbCtrlMsg answer;
    if (!answer.ParseFromString(reply)) ULOG_ERROR("FAILED TO PARSE");
    if (answer.type() == OK) {
        value = answer.config_value();
        return 0;
    }
    // Stop cut the exchange short: nothing was answered.
    if (running_) ULOG_ERROR("settings request for " << name << " answered " << answer.type());
    return -1;
}

int backend::open_gps() {
    std::string value;
    if (get_setting("gpsDeviceEnable", value) != 0) {
        ULOG_ERROR("Failed to get gpsDeviceEnable");
        return -1;
    }
    ULOG_EXTRA("got gps enable value " << shown(value));
    if (!bus::flag_setting_is_on(value)) {
        ULOG_INFO("GPS device not enabled");
        return 0;
    }
    ULOG_EXTRA("GPS Device is enabled...");

    std::string device;
    if (get_setting("gpsSerialDevice", device) != 0) {
        ULOG_ERROR("Failed to get gpsSerialDevice");
        return -1;
    }
    if (device == "None") {
        ULOG_WARNING("No device configured");
        return 0;
    }
    ULOG_EXTRA("device name is " << shown(device));

    struct number_setting {
        const char* name;
        const char* shown_as;  // the line that reports the number, if any
        int value;
    };
    number_setting numbers[] = {
        {"gpsSerialDeviceBaud", "gps serial baud is ", 0},
        {"gpsSerialDeviceBits", "gps serial bits is ", 0},
        {"gpsSerialDeviceParity", nullptr, 0},
        {"gpsSerialDeviceStopBits", "gps serial stop bits is ", 0},
    };
    for (number_setting& n : numbers) {
        value.clear();
        if (get_setting(n.name, value) != 0) {
            ULOG_ERROR("Failed to get " << n.name);
            return -1;
        }
        ULOG_EXTRA("config_value = " << shown(value));
        std::string error;
        if (!to_int32(value, n.value, error)) {
            ULOG_ERROR(n.name << ": Invalid config value: " << error);
            return -1;
        }
        if (n.shown_as) ULOG_EXTRA(n.shown_as << n.value);
    }

    value.clear();
    if (get_setting("gpsSerialDeviceRtsCts", value) != 0) {
        ULOG_ERROR("Failed to get gpsSerialDeviceRtsCts");
        return -1;
    }
    const bool rts_cts = bus::flag_setting_is_on(value);
    ULOG_EXTRA("LOADED SETTING GPS RTSCTS = " << (rts_cts ? 1 : 0));

    // Opening waits for the GPS thread's idle report (see close_gps).
    const counted_scope in_command(gps_commands_);
    if (!running_) return -1;
    if (gps_->openDriver(device, numbers[0].value, numbers[1].value, numbers[2].value,
                         numbers[3].value, rts_cts) == 0)
        return 0;
    ULOG_WARNING("GPS device open failed");
    return -1;
}

int backend::close_gps() {
    // The receiver closes only after the GPS thread has reported itself
    // idle, so that thread goes on reading until no open or close is under
    // way; after stop none starts.
    const counted_scope in_command(gps_commands_);
    if (!running_) return 0;
    return gps_->closeDriver();
}

int backend::set_gps_location(double latitude, double longitude, double altitude,
                              std::string gps_time) {
    LinkControllerCtrlMsg position;
    position.set_type(LC_SET_GPS_LOCATION);
    position.set_lat(latitude);
    position.set_lon(longitude);
    position.set_altitude(altitude);
    position.set_gps_time(std::move(gps_time));
    std::string reply;
    lc_ctrl(position.SerializeAsString(), reply);
    LinkControllerCtrlMsg answer;
    answer.ParseFromString(reply);
    if (answer.type() == OK) return 0;
    if (running_) ULOG_ERROR("failed to update the GPS location with the LC");
    return -1;
}

void backend::gps_loop() {
    // One report for the thread's life: a report without a fix carries the
    // last fix's position.
    LinkControllerRxMsg report;
    while (running_ || gps_commands_ > 0) {
        switch (gps_->serialWork()) {
        case 1: {
            const gps_fix fix = gps_->fix();
            report.set_status(1);
            report.set_lat(fix.latitude);
            report.set_lon(fix.longitude);
            event_msg(LCEVT_GPS_EVENT, report.SerializeAsString());
            // The time text comes from the receiver as it sent it; a message
            // text field must hold valid UTF-8 to be read at the other end.
            set_gps_location(fix.latitude, fix.longitude, fix.altitude,
                             bus::to_wire_text(fix.time));
            break;
        }
        case 0:
            report.set_status(0);
            event_msg(LCEVT_GPS_EVENT, report.SerializeAsString());
            break;
        default:
            break;
        }
    }
    gps_->reader_ended();
}

void backend::settingsdb_events(const std::string& entry) {
    SettingsDbCtrlMsg change;
    if (!change.ParseFromString(entry)) ULOG_ERROR("FAILED TO PARSE");
    const std::string& value = change.config_value();
    const std::string& name = change.config_name();
    // These two may be emptied on purpose.
    if (name == "hfLinkReportHost") return net::set_hflink_host(value);
    if (name == "hfSystemCaFile") return net::set_report_ca_file(value);
    if (value.empty()) return;
    if (name == "gpsDeviceEnable") {
        ULOG_INFO("got settings db event, name = " << name << " value = " << shown(value));
        if (bus::flag_setting_is_on(value)) {
            ULOG_INFO("Opening the gps driver -- enabled");
            open_gps();
        } else {
            ULOG_INFO("Closing the GPS driver -- disabled");
            close_gps();
        }
    } else if (name == "gpsSerialDevice" || name == "gpsSerialDeviceBaud") {
        ULOG_INFO("Re-opening the GPS device");
        close_gps();
        open_gps();
    } else if (name == "gpsSerialDeviceBits" || name == "gpsSerialDeviceParity" ||
               name == "gpsSerialDeviceStopBits" || name == "gpsSerialDeviceRtsCts") {
        close_gps();
        open_gps();
    } else if (name == "enableDebug") {
        bus::set_debug_enabled(bus::flag_setting_is_on(value));
    } else if (name == "enableExtraDebug") {
        bus::set_extra_debug_enabled(bus::flag_setting_is_on(value));
    }
}
