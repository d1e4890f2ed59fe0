#pragma once
// One whole station configuration, a code plug, held in memory for the QML
// settings pages: the station-wide control values, the transceiver and
// audio set-up, the location and the lists of channels, bands, networks,
// ALE nets, contacts, own addresses, reporting keys and reporting URLs.
//
// Reading a code-plug file (INI text, extension .qdp) fills it and sets the
// loaded_ flags of the parts the file carried; the four savers write a
// complete, system, station or directory code plug from it. The pages move
// values between it and the engine through the getters and setters.
//
// A passive store: every operation is a slot the QML calls by name on the
// GUI thread (the application publishes one instance as "qdplug"). A
// failing operation leaves its description in get_errorString, which no
// later success clears.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <boost/property_tree/ptree_fwd.hpp>
#include <string>

struct CodePlugChannel {
    QString name = QStringLiteral("NO NAME");
    qint32 frequency = 0;
    QString reserved_text = QStringLiteral("NONE");
    QString mode = QStringLiteral("USB");
    bool scan = false;
    qint32 reserved_number_a = 6;
    bool reserved_flag_a = true;
    qint32 reserved_number_b = 10;
    bool reserved_flag_b = false;
    bool reserved_flag_c = false;
    bool tx = false;
    bool band_rx_enable = true;
    bool band_tx_enable = true;
    bool traffic = false;
};

struct CodePlugBand {
    QString name;
    qint32 start_frequency = 0;
    qint32 stop_frequency = 0;
    bool rx_enable = false;
    bool tx_enable = false;
};

struct CodePlugNetwork {
    QString name;
    bool scan_enable = false;
    qint32 type = 0;
    qint32 dwell_time = 0;
    qint32 sound_interval = 0;
    qint32 preamble = 0;
    QString report_system;
    bool voice = false;
    bool tx = false;
    bool filter_short_addresses = false;
    QStringList channel_names;
};

struct CodePlugAleNet {
    QString name;
    QString address;
    QString network;
    qint32 link = 0;
    bool response = false;
    qint32 tune_time = 0;
    QStringList members;
};

// Addresses and networks as the contacts model keeps them: networks joined
// with ",", and per network its addresses joined with ";", the groups joined
// with "," in the order of the networks.
struct CodePlugContact {
    QString name;
    QString title;
    QString addresses;
    QString networks;
    bool aqc = false;
};

struct CodePlugSelfAddress {
    QString address;
    QString network;
    bool primary = false;
};

struct CodePlugKey {
    QString name;
    QString value;
};

struct CodePlugUrl {
    QString name;
    QString address;
};

struct CodePlugMode {
    QString name;
    qint32 bandwidth = 0;
};

class QdCodePlugLoader : public QObject {
    Q_OBJECT

public:
    QdCodePlugLoader();
    ~QdCodePlugLoader() override;

public slots:
    // Loading and saving: 0 on success, -1 on failure (see get_errorString).
    int loadCodePlug(boost::property_tree::ptree& pt);
    int loadCodePlugWeb(QString url);
    int loadCodePlugFile(QString path);
    int saveCodePlug(QString path);
    int saveCodePlugSystem(QString path);
    int saveCodePlugDirectory(QString path);
    int saveCodePlugStation(QString path);

    // Reading helpers.
    int loadValue(boost::property_tree::ptree& pt, std::string key, std::string& val);
    int getIntValue1(QString pstr, int& val);
    int getFloatValue2(QString pstr, qreal& val1, qreal& val2);

    QString get_errorString();

    // Lists, flattened: a fixed number of values per record.
    QVariantList getChannelList();
    QVariantList getBandList();
    QVariantList getNetworkList();
    QVariantList getAleNetList();
    QVariantList getAddressList();
    QVariantList getSelfAddressList();
    QVariantList getKeyList();
    QVariantList getReportingUrlList();

    void clearLists();
    void setChannelList(QVariantList names, QVariantList frequencies, QVariantList modes,
                        QVariantList scans, QVariantList txs, QVariantList band_rxs,
                        QVariantList band_txs, QVariantList traffics);
    void setBandList(QVariantList list);
    void clearNetworks();
    void clearAleNets();
    void addNetwork(QVariantList list);
    void addAleNet(QVariantList list);
    void setAddressList(QVariantList list);
    void setSelfAddressList(QVariantList callsignlist, QVariantList networklist,
                            QVariantList primarylist);
    void addReportingKey(QString name, QString value);
    void addReportingUrl(QString name, QString address);

    bool loaded_channels() { return loaded_channels_; }
    bool loaded_controls() { return loaded_controls_; }
    bool loaded_networks() { return loaded_networks_; }
    bool loaded_directory() { return loaded_directory_; }
    bool loaded_radio() { return loaded_radio_; }
    bool loaded_audio() { return loaded_audio_; }
    bool loaded_keys() { return loaded_keys_; }
    bool loaded_urls() { return loaded_urls_; }
    bool loaded_ale_nets() { return loaded_ale_nets_; }
    bool loaded_ale_self_addrs() { return loaded_ale_self_addrs_; }
    bool loaded_bands() { return loaded_bands_; }
    bool loaded_ale_net_members() { return loaded_ale_net_members_; }
    bool loaded_location() { return loaded_location_; }
    bool loaded_modes() { return loaded_modes_; }

    // Control values.
    int get_auto_resume_time() { return auto_resume_time_; }
    void set_auto_resume_time(int val) { auto_resume_time_ = val; }
    int get_scan_allow() { return scan_allow_; }
    void set_scan_allow(int val) { scan_allow_ = val; }
    int get_auto_resume_mode() { return auto_resume_mode_; }
    void set_auto_resume_mode(int val) { auto_resume_mode_ = val; }
    int get_ale_lqa_decay() { return ale_lqa_decay_; }
    void set_ale_lqa_decay(int val) { ale_lqa_decay_ = val; }
    int get_ale_lqa_window() { return ale_lqa_window_; }
    void set_ale_lqa_window(int val) { ale_lqa_window_ = val; }
    int get_ale_ber() { return ale_ber_; }
    void set_ale_ber(int val) { ale_ber_ = val; }
    int get_ale_golay() { return ale_golay_; }
    void set_ale_golay(int val) { ale_golay_ = val; }
    int get_ale_retries() { return ale_retries_; }
    void set_ale_retries(int val);
    int get_ale_lqa_average() { return ale_lqa_average_; }
    void set_ale_lqa_average(int val) { ale_lqa_average_ = val; }
    int get_ale_soundings() { return ale_soundings_; }
    void set_ale_soundings(int val) { ale_soundings_ = val; }
    int get_cfg_lbt_mode() { return cfg_lbt_mode_; }
    void set_cfg_lbt_mode(int val) { cfg_lbt_mode_ = val; }
    int get_ale_lqa_exchange() { return ale_lqa_exchange_; }
    void set_ale_lqa_exchange(int val) { ale_lqa_exchange_ = val; }
    int get_ale_lqa_mapping() { return ale_lqa_mapping_; }
    void set_ale_lqa_mapping(int val) { ale_lqa_mapping_ = val; }
    int get_cfg_lbt_period() { return cfg_lbt_period_; }
    void set_cfg_lbt_period(int val) { cfg_lbt_period_ = val; }
    int get_ale_amd_position() { return ale_amd_position_; }
    void set_ale_amd_position(int val) { ale_amd_position_ = val; }
    int get_ale_accept_all_call() { return ale_accept_all_call_; }
    void set_ale_accept_all_call(int val) { ale_accept_all_call_ = val; }
    int get_ale_accept_any_call() { return ale_accept_any_call_; }
    void set_ale_accept_any_call(int val) { ale_accept_any_call_ = val; }
    int get_ale_accept_wildcard_call() { return ale_accept_wildcard_call_; }
    void set_ale_accept_wildcard_call(int val) { ale_accept_wildcard_call_ = val; }
    int get_ale_hangup_all_call() { return ale_hangup_all_call_; }
    void set_ale_hangup_all_call(int val) { ale_hangup_all_call_ = val; }
    int get_cfg_respond_gps() { return cfg_respond_gps_; }
    void set_cfg_respond_gps(int val) { cfg_respond_gps_ = val; }
    int get_cfg_respond_ota() { return cfg_respond_ota_; }
    void set_cfg_respond_ota(int val) { cfg_respond_ota_ = val; }
    int get_ale_hangup_voice_call() { return ale_hangup_voice_call_; }
    void set_ale_hangup_voice_call(int val) { ale_hangup_voice_call_ = val; }
    int get_auto_resume_listen() { return auto_resume_listen_; }
    void set_auto_resume_listen(int val) { auto_resume_listen_ = val; }
    int get_cfg_ptt_cutout_time() { return cfg_ptt_cutout_time_; }
    void set_cfg_ptt_cutout_time(int val) { cfg_ptt_cutout_time_ = val; }
    int get_ale_call_weighting() { return ale_call_weighting_; }
    void set_ale_call_weighting(int val) { ale_call_weighting_ = val; }
    int get_ale_call_threshold() { return ale_call_threshold_; }
    void set_ale_call_threshold(int val) { ale_call_threshold_ = val; }
    int get_ale_call_scan() { return ale_call_scan_; }
    void set_ale_call_scan(int val) { ale_call_scan_ = val; }
    int get_ale_call_scan_cycles() { return ale_call_scan_cycles_; }
    void set_ale_call_scan_cycles(int val) { ale_call_scan_cycles_ = val; }
    int get_cfg_in_call_timeout() { return cfg_in_call_timeout; }
    void set_cfg_in_call_timeout(int val) { cfg_in_call_timeout = val; }
    int get_cfg_cw_id_speed() { return cfg_cw_id_speed_; }
    void set_cfg_cw_id_speed(int val) { cfg_cw_id_speed_ = val; }
    int get_cfg_selcall_in_call_preamble() { return cfg_selcall_in_call_preamble_; }
    void set_cfg_selcall_in_call_preamble(int val) { cfg_selcall_in_call_preamble_ = val; }
    int get_ale_call_response_timeout() { return ale_call_response_timeout_; }
    void set_ale_call_response_timeout(int val) { ale_call_response_timeout_ = val; }
    int get_ale_call_ack_timeout() { return ale_call_ack_timeout_; }
    void set_ale_call_ack_timeout(int val) { ale_call_ack_timeout_ = val; }
    int get_aqc_use_allcall_preamble() { return aqc_use_allcall_preamble_; }
    void set_aqc_use_allcall_preamble(int val) { aqc_use_allcall_preamble_ = val; }
    int get_aqc_arq_response_timeout() { return aqc_arq_response_timeout_; }
    void set_aqc_arq_response_timeout(int val) { aqc_arq_response_timeout_ = val; }
    int get_aqc_arq_retry_count() { return aqc_arq_retry_count_; }
    void set_aqc_arq_retry_count(int val) { aqc_arq_retry_count_ = val; }
    int get_ale_tune_preamble() { return ale_tune_preamble_; }
    void set_ale_tune_preamble(int val) { ale_tune_preamble_ = val; }
    int get_ale_vox_preamble() { return ale_vox_preamble_; }
    void set_ale_vox_preamble(int val) { ale_vox_preamble_ = val; }
    int get_ale_silence_preamble() { return ale_silence_preamble_; }
    void set_ale_silence_preamble(int val) { ale_silence_preamble_ = val; }
    int get_ale_global_enable_sounding() { return ale_global_enable_sounding_; }
    void set_ale_global_enable_sounding(int val) { ale_global_enable_sounding_ = val; }
    int get_ale_sound_on_hangup() { return ale_sound_on_hangup_; }
    void set_ale_sound_on_hangup(int val) { ale_sound_on_hangup_ = val; }
    int get_ale_sound_on_hangup_length() { return ale_sound_on_hangup_length_; }
    void set_ale_sound_on_hangup_length(int val) { ale_sound_on_hangup_length_ = val; }
    int get_cfg_reporting() { return cfg_reporting_; }
    void set_cfg_reporting(int val) { cfg_reporting_ = val; }
    int get_cfg_call_detect_threshold() { return cfg_call_detect_threshold_; }
    void set_cfg_call_detect_threshold(int val) { cfg_call_detect_threshold_ = val; }

    // Texts, flags and location.
    QString get_hflink_call() { return hflink_call_; }
    void set_hflink_call(QString callsign) { hflink_call_ = callsign; }
    QString get_cfg_selcall_emergency_call_address() { return emergency_call_address_; }
    void set_cfg_selcall_emergency_call_address(QString val) { emergency_call_address_ = val; }
    QString get_radio_type() { return radio_type_; }
    void set_radio_type(QString val) { radio_type_ = val; }
    QString get_ale_ptt_method() { return ale_ptt_method_; }
    void set_ale_ptt_method(QString val) { ale_ptt_method_ = val; }
    QString get_ptt_serial_device() { return ptt_serial_device_; }
    void set_ptt_serial_device(QString val) { ptt_serial_device_ = val; }
    QString get_cat_serial_device() { return cat_serial_device_; }
    void set_cat_serial_device(QString val) { cat_serial_device_ = val; }
    QString get_cat_serial_device_baud() { return cat_serial_device_baud_; }
    void set_cat_serial_device_baud(QString val) { cat_serial_device_baud_ = val; }
    QString get_cat_serial_device_bits() { return cat_serial_device_bits_; }
    void set_cat_serial_device_bits(QString val) { cat_serial_device_bits_ = val; }
    QString get_cat_serial_device_parity() { return cat_serial_device_parity_; }
    void set_cat_serial_device_parity(QString val) { cat_serial_device_parity_ = val; }
    QString get_cat_serial_device_stopbits() { return cat_serial_device_stopbits_; }
    void set_cat_serial_device_stopbits(QString val) { cat_serial_device_stopbits_ = val; }
    QString get_cat_serial_device_rtscts() { return cat_serial_device_rtscts_; }
    void set_cat_serial_device_rtscts(QString val) { cat_serial_device_rtscts_ = val; }
    QString get_audio_input_device() { return audio_input_device_; }
    void set_audio_input_device(QString val) { audio_input_device_ = val; }
    QString get_audio_output_device() { return audio_output_device_; }
    void set_audio_output_device(QString val) { audio_output_device_ = val; }
    QString get_audio_input_level() { return audio_input_level_; }
    void set_audio_input_level(QString val) { audio_input_level_ = val; }
    QString get_audio_output_level() { return audio_output_level_; }
    void set_audio_output_level(QString val) { audio_output_level_ = val; }
    bool get_operator_audio_enable() { return operator_audio_enable_ != 0; }
    void set_operator_audio_enable(bool val) { operator_audio_enable_ = val ? 1 : 0; }
    bool get_operator_channel_audio() { return operator_channel_audio_ != 0; }
    void set_operator_channel_audio(bool val) { operator_channel_audio_ = val ? 1 : 0; }
    QString get_operator_audio_input_device() { return operator_audio_input_device_; }
    void set_operator_audio_input_device(QString val) { operator_audio_input_device_ = val; }
    QString get_operator_audio_output_device() { return operator_audio_output_device_; }
    void set_operator_audio_output_device(QString val) { operator_audio_output_device_ = val; }
    QString get_operator_audio_input_level() { return operator_audio_input_level_; }
    void set_operator_audio_input_level(QString val) { operator_audio_input_level_ = val; }
    QString get_operator_audio_output_level() { return operator_audio_output_level_; }
    void set_operator_audio_output_level(QString val) { operator_audio_output_level_ = val; }
    double get_location_lat() { return location_lat_; }
    void set_location_lat(double lat) { location_lat_ = lat; }
    double get_location_lon() { return location_lon_; }
    void set_location_lon(double lon) { location_lon_ = lon; }
    QString get_operator_grid();
    void set_operator_grid(QString grid) { operator_grid_ = grid.toStdString(); }

public:
    // ---- checks of a plug read whole (code_plug_checks.cpp) ----
    // A code plug is checked whole before any of it is applied. Reading
    // refuses (-1, with the reason in get_errorString) a plug that is cut
    // short or has lost lines: its last line without a line end, an entry
    // with too few fields or an empty name, numbered entries with a number
    // missing or of two kinds in one section (a section line lost), or a
    // network's channels or a net's members without their network or net.
    //
    // Applying the plug read last to a station that holds `station` (its
    // "channels"; "networks" with "networkChannels", each network's channel
    // names joined by ","; own "addresses" with "addressNetworks"; ALE
    // "nets" with "netNetworks"), merged or overwriting as the Code Plugs
    // page applies it: the names it would leave pointing at nothing that do
    // not already (a network naming a channel that is gone, an own address
    // or ALE net on a network that is gone), as the operator is told when
    // the load is refused for them; empty when there are none.
    Q_INVOKABLE QString brokenNames(const QVariantMap& station, bool overwrite) const;
    // The parts of a station configuration the plug read last holds, and
    // those it lacks, as the operator reads them: "controls", "radio",
    // "audio", "channels", "bands", "networks", "ALE nets", "own
    // addresses", "directory", "reporting keys", "reporting URLs",
    // "location". Lacked also: half of [Audio] ("audio (sound card)",
    // "audio (operator)"), ALE nets without any member list, and each
    // network without channels or ALE net without members ("channels of
    // network N", "members of ALE net G"), which a plug that lost lines may
    // hold.
    Q_INVOKABLE QStringList heldParts() const;
    Q_INVOKABLE QStringList lackedParts() const;

    // Downloads verify the server's certificate against the system's
    // authorities and, when set, this extra CA file ("hfSystemCaFile").
    Q_INVOKABLE void setExtraCaFile(QString path) { extra_ca_file_ = path.toStdString(); }
    // Limits of one download: connect and total time-outs, body size.
    void set_download_limits(long connect_timeout_ms, long total_timeout_ms, std::size_t max_bytes) {
        connect_timeout_ms_ = connect_timeout_ms;
        total_timeout_ms_ = total_timeout_ms;
        max_download_bytes_ = max_bytes;
    }

private:
    // One [Controls] entry: its name in the file, the value it feeds, and the
    // number the savers give it.
    struct Control;

    // The sections each saver writes.
    enum Section : unsigned {
        general = 0,
        controls = 1u << 0,
        radio = 1u << 1,
        audio = 1u << 2,
        channels = 1u << 3,
        bands = 1u << 4,
        networks = 1u << 5,
        self_addresses = 1u << 6,
        ale_nets = 1u << 7,
        contacts = 1u << 8,
        keys = 1u << 9,
        urls = 1u << 10,
        location = 1u << 11,
    };
    int save(const QString& url, unsigned sections);
    // Puts the sections into `pt`. Gives why the state cannot be written, or
    // an empty text; `escaped` tells whether a value needed an escape.
    std::string putSections(boost::property_tree::ptree& pt, unsigned sections,
                            bool& escaped) const;
    // A field of the file being read, its escapes undone when the file has
    // them.
    QString field(const QString& raw) const;
    // The section of a network's channels or a net's members in that file.
    std::string sectionName(const QString& name, const char* suffix) const;
    // Sets the error text, writes it on standard error and gives -1.
    int fail(const std::string& why);
    // The load's failures for a value: "failed to parse " and the value, or
    // too few fields. Both give false.
    bool unusable(const QString& value);
    bool fieldsMissing(const char* what, int expected, qsizetype found,
                       const std::string& key = {});
    // A missing section or key: error text and a line on standard error;
    // the load goes on.
    void reportMissing(const std::string& why);
    // The text of a plug cut short inside a line: why it is refused, or
    // empty (code_plug_checks.cpp).
    static std::string cutShort(const std::string& text);
    // Reads `text` as INI into `pt` after the cut check; -1 with the error
    // set when it cannot be read.
    int readText(const std::string& text, const std::string& source,
                 boost::property_tree::ptree& pt);
    // The checks of the whole tree after its values were read: numbering,
    // one kind of entry per section, no channel or member list without its
    // network or net. False (error set) when one fails.
    bool checkWhole(const boost::property_tree::ptree& pt);
    // An entry's name or reference that is empty: the load fails.
    bool nameMissing(const char* section, const std::string& key, const char* what);
    boost::property_tree::ptree* sectionOf(boost::property_tree::ptree& pt,
                                           const std::string& name);

    // The steps of a load, in file order; false ends the load.
    bool readGeneral(boost::property_tree::ptree& pt);
    void readRadio(boost::property_tree::ptree& pt);
    void readAudio(boost::property_tree::ptree& pt);
    bool readControls(boost::property_tree::ptree& pt);
    bool readModes(boost::property_tree::ptree& pt);
    bool readChannels(boost::property_tree::ptree& pt);
    bool readBands(boost::property_tree::ptree& pt);
    bool readNetworks(boost::property_tree::ptree& pt);
    bool readNetworkChannels(boost::property_tree::ptree& pt);
    bool readAleNets(boost::property_tree::ptree& pt);
    void readAleNetMembers(boost::property_tree::ptree& pt);
    bool readSelfAddresses(boost::property_tree::ptree& pt);
    bool readKeys(boost::property_tree::ptree& pt);
    bool readUrls(boost::property_tree::ptree& pt);
    bool readContacts(boost::property_tree::ptree& pt);
    bool readLocation(boost::property_tree::ptree& pt);

    bool loaded_directory_ = false;
    bool loaded_radio_ = false;
    bool loaded_audio_ = false;
    bool loaded_keys_ = false;
    bool loaded_urls_ = false;
    bool loaded_controls_ = false;
    bool loaded_modes_ = false;
    bool loaded_channels_ = false;
    bool loaded_bands_ = false;
    bool loaded_networks_ = false;
    bool loaded_ale_nets_ = false;
    bool loaded_ale_net_members_ = false;
    bool loaded_ale_self_addrs_ = false;
    bool loaded_location_ = false;
    // Which of the two groups of [Audio] the plug read last held whole
    // (loaded_audio tells either).
    enum : unsigned { sound_card_audio = 1, operator_audio = 2 };
    unsigned audio_groups_ = 0;

    std::string version_;
    std::string date_;
    std::string format_version_;
    // The file being read holds escaped values.
    bool escapes_ = false;
    std::string created_;
    std::string comment_;

    std::string error_string_;
    std::string extra_ca_file_;
    long connect_timeout_ms_ = 10000;
    long total_timeout_ms_ = 30000;
    std::size_t max_download_bytes_ = 1 << 20;

    int auto_resume_time_ = 0;
    int scan_allow_ = 0;
    int auto_resume_mode_ = 0;
    int ale_lqa_decay_ = 0;
    int ale_lqa_window_ = 0;
    int ale_ber_ = 0;
    int ale_golay_ = 0;
    int ale_retries_ = 0;
    int ale_lqa_average_ = 0;
    int ale_soundings_ = 0;
    int cfg_lbt_mode_ = 0;
    int ale_lqa_exchange_ = 0;
    int ale_lqa_mapping_ = 0;
    int cfg_lbt_period_ = 0;
    int ale_amd_position_ = 0;
    int ale_accept_all_call_ = 0;
    int ale_accept_any_call_ = 0;
    int ale_accept_wildcard_call_ = 0;
    int ale_hangup_all_call_ = 0;
    int cfg_respond_gps_ = 0;
    int cfg_respond_ota_ = 0;
    int ale_hangup_voice_call_ = 0;
    int auto_resume_listen_ = 0;
    int cfg_ptt_cutout_time_ = 0;
    int ale_call_weighting_ = 0;
    int ale_call_threshold_ = 0;
    int ale_call_scan_ = 0;
    int ale_call_scan_cycles_ = 0;
    int cfg_in_call_timeout = 0;

    double location_lat_ = 0.0;
    double location_lon_ = 0.0;
    std::string operator_grid_;

    int cfg_cw_id_speed_ = 0;
    int cfg_selcall_in_call_preamble_ = 0;
    int ale_call_response_timeout_ = 0;
    int ale_call_ack_timeout_ = 0;
    int aqc_use_allcall_preamble_ = 0;
    int aqc_arq_response_timeout_ = 0;
    int aqc_arq_retry_count_ = 0;
    int ale_tune_preamble_ = 0;
    int ale_vox_preamble_ = 0;
    int ale_silence_preamble_ = 0;
    int ale_global_enable_sounding_ = 0;
    int ale_sound_on_hangup_ = 0;
    int ale_sound_on_hangup_length_ = 0;
    int cfg_reporting_ = 0;
    int cfg_call_detect_threshold_ = 0;

    QString emergency_call_address_;

    QList<CodePlugMode> modes_;
    QList<CodePlugChannel> channels_;
    QList<CodePlugBand> bands_;
    QList<CodePlugNetwork> networks_;
    QList<CodePlugAleNet> ale_nets_;
    QList<CodePlugContact> contacts_;
    QList<CodePlugSelfAddress> self_addresses_;
    QList<CodePlugKey> keys_;
    QList<CodePlugUrl> urls_;

    QString hflink_call_ = QStringLiteral("NOCALL");
    QString radio_type_;
    QString ale_ptt_method_;
    QString ptt_serial_device_;
    QString cat_serial_device_;
    QString cat_serial_device_baud_;
    QString cat_serial_device_bits_;
    QString cat_serial_device_parity_;
    QString cat_serial_device_stopbits_;
    QString cat_serial_device_rtscts_;
    QString audio_input_device_;
    QString audio_output_device_;
    QString audio_input_level_;
    QString audio_output_level_;

    int operator_audio_enable_ = 0;
    int operator_channel_audio_ = 0;
    QString operator_audio_input_device_ = QStringLiteral("None.");
    QString operator_audio_output_device_ = QStringLiteral("None.");
    QString operator_audio_input_level_ = QStringLiteral("0");
    QString operator_audio_output_level_ = QStringLiteral("0");
};
