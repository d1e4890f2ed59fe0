// Loading a code plug into the engine's stores. Each slot sends one LOAD_
// request carrying a whole list, which the store keeps whole or refuses
// whole; the answer comes back as codePlugStoreLoaded. The lists arrive as
// the code-plug loader hands them to QML, and are turned into rows here as
// the page used to turn them into single requests.

#include <QVariant>

#include <cmath>

#include "addressdbctrlmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "app/backend_stub_qt.h"
#include "channeldbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace {

std::string text_of(const QVariant& value) { return value.toString().toUtf8().toStdString(); }

// The loader's flat lists hold a fixed number of values per entry; a
// shorter tail is no entry.
template <class Visit>
void each_entry(const QVariantList& list, int width, Visit visit) {
    for (int i = 0; i + width <= list.size(); i += width) visit(i);
}

}  // namespace

int backend_stub_qt::loadSettings(QVariantList settings) {
    SettingsDbCtrlMsg msg;
    msg.set_type(LOAD_SETTINGS);
    each_entry(settings, 2, [&](int i) {
        DbSetting* pair = msg.add_settings();
        pair->set_config_name(text_of(settings[i]));
        pair->set_config_value(text_of(settings[i + 1]));
    });
    send_backend_msg(msg.type(), msg.SerializeAsString());
    return 0;
}

int backend_stub_qt::loadAddresses(QVariantList addresses, bool replaceAll) {
    AddressDbCtrlMsg msg;
    msg.set_type(LOAD_ADDRESSES);
    msg.set_replace_all(replaceAll);
    // Address, network, primary; primaries are stored first, every address
    // in upper case.
    for (const bool primary : {true, false}) {
        each_entry(addresses, 3, [&](int i) {
            if (addresses[i + 2].toBool() != primary) return;
            DbAddress* a = msg.add_addresses();
            a->set_address(text_of(addresses[i].toString().toUpper()));
            a->set_network(text_of(addresses[i + 1]));
            a->set_primary(primary);
        });
    }
    send_backend_msg(msg.type(), msg.SerializeAsString());
    return 0;
}

int backend_stub_qt::loadChannels(QVariantList channels, bool replaceAll) {
    ChannelDbCtrlMsg msg;
    msg.set_type(LOAD_CHANNELS);
    msg.set_replace_all(replaceAll);
    // Frequency, name, mode, a reserved text, scan, five reserved values,
    // tx, traffic; both band enables on.
    each_entry(channels, 12, [&](int i) {
        DbChannel* c = msg.add_channels();
        c->set_frequency(std::round(channels[i].toDouble()));
        c->set_name(text_of(channels[i + 1]));
        c->set_mode(text_of(channels[i + 2]));
        c->set_scan(channels[i + 4].toBool() ? 1 : 0);
        c->set_tx(channels[i + 10].toBool());
        c->set_band_rx_enable(true);
        c->set_band_tx_enable(true);
        c->set_traffic(channels[i + 11].toBool());
    });
    send_backend_msg(msg.type(), msg.SerializeAsString());
    return 0;
}

int backend_stub_qt::loadNetworks(QVariantList networks, bool replaceAll) {
    NetworkDbCtrlMsg msg;
    msg.set_type(LOAD_NETWORKS);
    msg.set_replace_all(replaceAll);
    // Name, scan enable, type, dwell, sound, preamble, report system, voice,
    // tx, filter short addresses, channel names; a network not scanned is
    // stored with dwell 0.
    each_entry(networks, 11, [&](int i) {
        const bool scanning = networks[i + 1].toDouble() > 0;
        const int dwell = scanning ? networks[i + 3].toInt() : 0;
        DbNet* n = msg.add_networks();
        n->set_name(text_of(networks[i]));
        n->set_scan(dwell > 0 ? 1 : 0);
        n->set_dwell(dwell);
        n->set_net_type(networks[i + 2].toInt());
        n->set_sound(networks[i + 4].toInt());
        n->set_preamble(networks[i + 5].toInt());
        n->set_report_sys(text_of(networks[i + 6]));
        n->set_voice(networks[i + 7].toBool());
        n->set_tx(networks[i + 8].toBool());
        n->set_filter_short_addrs(networks[i + 9].toBool());
        n->set_channels(text_of(networks[i + 10]));
    });
    send_backend_msg(msg.type(), msg.SerializeAsString());
    return 0;
}

int backend_stub_qt::loadNets(QVariantList nets, bool replaceAll) {
    AleNetDbCtrlMsg msg;
    msg.set_type(LOAD_NETS);
    msg.set_replace_all(replaceAll);
    // Name, address, network, link, response, members joined by ",".
    each_entry(nets, 6, [&](int i) {
        DbAleNet* n = msg.add_nets();
        n->set_name(text_of(nets[i]));
        n->set_address(text_of(nets[i + 1]));
        n->set_network(text_of(nets[i + 2]));
        n->set_link(nets[i + 3].toInt());
        n->set_response(nets[i + 4].toBool() ? 1 : 0);
        n->set_members(text_of(nets[i + 5]));
    });
    send_backend_msg(msg.type(), msg.SerializeAsString());
    return 0;
}
