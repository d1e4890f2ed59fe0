/*
 * Builds the CI-V frames for five Icom models with one set of methods, where a constant Model row
 * decides the differences. Each constructor passes its row to the protected constructor, and the
 * methods branch on model_ instead of being overridden per model. One command may call send more
 * than once; the frames then follow one another in out.
 */
#include "commands/icom_generic.h"

#include "bus/log.h"
#include "commands/cat_text.h"

namespace civ = radio::civ;

namespace {

// Any name other than LSB, AM and FM, an empty one included, falls through to 01, the USB code,
// without a log line. cmdMode therefore refuses no mode.
unsigned char mode_code(const std::string& mode) {
    if (mode == "LSB") return 0x00;
    if (mode == "AM") return 0x02;
    if (mode == "FM") return 0x05;
    return 0x01;
}

}  // namespace

// name, preset address, data-mode frame, highest frequency, 100 MHz digit,
// PTT, AGC table, unknown AGC at DEBUG, volume
const IcomGeneric::Model IcomGeneric::kModel = {
    "Icom Generic", 0xFF, DataModeFrame::command1A06, 30000000.0, false,
    true,           AgcTable::fastMediumSlow,         false,      true};
const IcomGeneric::Model Ic7000::kModel = {
    "Icom IC7000", 0x70, DataModeFrame::none, 30000000.0, false,
    true,          AgcTable::fastMediumSlow,  true,       true};
// The limit and the flag after it belong together: a range that reaches 100 MHz needs the 100 MHz
// digit in the frequency field, so a row must not raise one without the other.
const IcomGeneric::Model Ic7100::kModel = {
    "Icom IC7100", 0x88, DataModeFrame::command1A06, 450000000.0, true,
    true,          AgcTable::fastMediumSlow,         false,       true};
const IcomGeneric::Model Ic7200::kModel = {
    "Icom IC7200", 0x76, DataModeFrame::command1A04, 30000000.0, false,
    true,          AgcTable::offFastSlow,            false,      true};
const IcomGeneric::Model Ic706mkii::kModel = {
    "Icom IC706MKII", 0x48, DataModeFrame::none, 30000000.0, false,
    false,            AgcTable::none,            false,      false};

IcomGeneric::IcomGeneric() : IcomGeneric(kModel) {}

// model_ is a reference, so the row passed in must outlive the object; the static kModel rows do.
IcomGeneric::IcomGeneric(const Model& model)
    : RadioCommand(model.name, true), model_(model), address_(model.presetAddress) {}

// kModel is this class's own row here and hides the private one of the base. The same holds for
// the three constructors below, and a new model needs a row of its own too.
Ic7000::Ic7000() : IcomGeneric(kModel) {}

Ic7100::Ic7100() : IcomGeneric(kModel) {}

Ic7200::Ic7200() : IcomGeneric(kModel) {}

Ic706mkii::Ic706mkii() : IcomGeneric(kModel) {}

void IcomGeneric::send(cmd_t& out, std::initializer_list<unsigned char> body) const {
    civ::frame(out, address_.byte(), body);
}

bool IcomGeneric::cmdMode(const std::string& mode, cmd_t& out) {
    send(out, {0x06, mode_code(mode)});
    const unsigned char data = dataMode_ ? 0x01 : 0x00;
    // USB in data mode gives 06 01 and then 1A 06 01 on an IC-7100, or 1A 04 01 01 on an IC-7200.
    // Models with DataModeFrame::none send the 06 frame alone, so the data-mode flag changes
    // nothing for them.
    if (model_.dataModeFrame == DataModeFrame::command1A06)
        send(out, {0x1A, 0x06, data});
    else if (model_.dataModeFrame == DataModeFrame::command1A04)
        send(out, {0x1A, 0x04, data, 0x01});
    return true;
}

bool IcomGeneric::cmdVfoMode(cmd_t& out) {
    send(out, {0x07, 0x00});
    return true;
}

bool IcomGeneric::cmdMemMode(cmd_t& out) {
    send(out, {0x07, 0x01});
    return true;
}

bool IcomGeneric::cmdFrequency(double hertz, cmd_t& out) {
    const auto whole = radio::whole_hertz(hertz, 30000.0, model_.highestHz);
    if (!whole) return false;
    const auto f = civ::frequency_field(*whole, model_.with100MHz);
    send(out, {0x05, f[0], f[1], f[2], f[3], f[4]});
    return true;
}

bool IcomGeneric::cmdTxFrequency(double, cmd_t&) { return false; }

bool IcomGeneric::cmdPtt(bool on, cmd_t& out) {
    if (!model_.hasPtt) return false;
    send(out, {0x1C, 0x00, static_cast<unsigned char>(on ? 0x01 : 0x00)});
    return true;
}

bool IcomGeneric::cmdAgc(const std::string& agc, cmd_t& out) {
    std::optional<unsigned char> code;
    // Leaves before the name is checked, so a model without AGC neither logs nor sends anything.
    if (model_.agc == AgcTable::none) return false;
    if (model_.agc == AgcTable::fastMediumSlow) {
        if (agc == "AGC-F") code = 0x01;
        if (agc == "AGC-M") code = 0x02;
        if (agc == "AGC-S") code = 0x03;
    } else {
        if (agc == "AGC-O") code = 0x00;
        if (agc == "AGC-F") code = 0x01;
        if (agc == "AGC-S") code = 0x02;
    }
    // 01 means fast in both tables, so one fall-back serves both. AGC-M on an IC-7200 is not in
    // its table: it is logged as a warning and sent as 16 12 01.
    if (!code) {
        if (model_.unknownAgcAtDebug)
            ULOG_DEBUG("unexpected AGC value " << agc << " using default fast");
        else
            ULOG_WARNING("unexpected AGC value " << agc << " using default fast");
    }
    send(out, {0x16, 0x12, code.value_or(0x01)});
    return true;
}

void IcomGeneric::getCapModes(std::string& out) { out = "USB,LSB,AM,FM"; }

// These names must stay in step with the tables in cmdAgc; a name offered here but missing there
// would be sent as fast.
void IcomGeneric::getCapAgc(std::string& out) {
    if (model_.agc == AgcTable::fastMediumSlow)
        out = "AGC-F,AGC-M,AGC-S";
    else if (model_.agc == AgcTable::offFastSlow)
        out = "AGC-O,AGC-F,AGC-S";
    else
        out.clear();
}

int IcomGeneric::onRxData(const std::vector<unsigned char>& data) {
    return parser_.feed(data, address_, __PRETTY_FUNCTION__);
}

std::vector<cmd_t> IcomGeneric::splitCommands(const cmd_t& bytes) {
    return civ::split_frames(bytes);
}

bool IcomGeneric::cmdVolume(float level, cmd_t& out) {
    if (!model_.hasVolume) return false;
    const auto field = civ::level_field(level, civ::standard_levels());
    if (!field) return false;
    send(out, {0x14, 0x01, (*field)[0], (*field)[1]});
    return true;
}

bool IcomGeneric::cmdVfoSplit(bool on, cmd_t& out) {
    send(out, {0x0F, static_cast<unsigned char>(on ? 0x01 : 0x00)});
    return true;
}

void IcomGeneric::setCivAddress(int address) { address_.set(address); }
