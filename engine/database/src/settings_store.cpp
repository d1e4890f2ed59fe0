// The settings store: name/value text pairs in SETTINGS (settings.db).

#include "bus/log.h"
#include "bus/registry.h"
#include "database/database.h"
#include "settingsdbctrlmsg.pb.h"
#include "statement.h"
#include "store_request.h"

// Reads and changes the name/value pairs in SETTINGS and tells four subscriber mailboxes about
// stored changes. settings_events parses a request, picks the operation by its type, and turns the
// same message into the reply. The operations return 0 or -1, which becomes OK or ERR. Events go
// out only after the store has accepted the change.
int database::newSetting(const std::string& name, const std::string& value) {
    if (!dbsql::run(settings_db_,
                    "INSERT OR IGNORE INTO SETTINGS (config_name,config_value) VALUES (?1,?2);",
                    name, value)) {
        ULOG_ERROR("Failed to insert setting!");
        return -1;
    }
    return 0;
}

int database::modSetting(const std::string& name, const std::string& value) {
    if (!dbsql::run(settings_db_,
                    "REPLACE INTO SETTINGS (config_name,config_value) VALUES (?1,?2);", name,
                    value)) {
        ULOG_ERROR("Failed to change setting!");
        return -1;
    }
    return 0;
}

// The lookup makes an unknown name a failure: a DELETE that matches no row still steps to
// SQLITE_DONE, which run counts as success.
int database::deleteSetting(const std::string& name) {
    {
        // The inner block finalizes this SELECT before the DELETE runs on the same connection.
        dbsql::statement find(settings_db_, "SELECT * FROM SETTINGS WHERE (config_name == ?1);");
        find.bind_all(name);
        if (find.step() != SQLITE_ROW) return -1;
    }
    if (!dbsql::run(settings_db_, "DELETE FROM SETTINGS WHERE CONFIG_NAME = ?1;", name)) {
        ULOG_ERROR("Failed to delete setting " << bus::escape_received(name));
        return -1;
    }
    return 0;
}

// Returns 0 even when the name is not stored; value is then left as the caller had it.
int database::getSetting(const std::string& name, std::string& value) {
    dbsql::statement find(settings_db_, "SELECT * FROM SETTINGS WHERE (config_name == ?1);");
    find.bind_all(name);
    // Column 1 is config_value only while it stays the second column of the table, because SELECT
    // * follows table order.
    if (find.step() == SQLITE_ROW) value = find.text(1);
    return 0;
}

int database::loadSettings(const SettingsDbCtrlMsg& msg) {
    const int rc = dbsql::in_transaction(settings_db_, [&] {
        // The first pair that fails ends the loop, and the -1 makes in_transaction roll back the
        // pairs already written.
        for (const DbSetting& pair : msg.settings())
            if (modSetting(pair.config_name(), pair.config_value()) != 0) return -1;
        return 0;
    });
    if (rc != 0) {
        ULOG_ERROR("loaded settings not stored: the settings are as they were");
        return -1;
    }
    // Events wait until the commit has succeeded, so no subscriber hears of a value that was
    // rolled back. Each pair goes out as its own MOD_SETTING, so a load of three pairs posts three
    // events to each mailbox.
    for (const DbSetting& pair : msg.settings()) {
        SettingsDbCtrlMsg change;
        change.set_type(MOD_SETTING);
        change.set_config_name(pair.config_name());
        change.set_config_value(pair.config_value());
        publishSettingChange(change);
    }
    return 0;
}

void database::publishSettingChange(const SettingsDbCtrlMsg& msg) {
    const std::string event = msg.SerializeAsString();
    mailbox::settingsdb_events_modem.post(event);
    mailbox::settingsdb_events_lc.post(event);
    mailbox::settingsdb_events_rd.post(event);
    mailbox::settingsdb_events_be.post(event);
}

void database::settings_events(const std::string& request) {
    auto parsed = dbstore::parse_request<SettingsDbCtrlMsg>(
        request, "Settings DB", mailbox::settingsdb_ctrl_rep, __PRETTY_FUNCTION__);
    // parse_request has already posted the ERR reply, so posting here would answer the entry
    // twice.
    if (!parsed) return;
    SettingsDbCtrlMsg& msg = *parsed;
    switch (msg.type()) {
    case NEW_SETTING:
        msg.set_type(dbstore::result_code(newSetting(msg.config_name(), msg.config_value())));
        if (msg.type() == OK) publishSettingChange(msg);
        break;
    case MOD_SETTING:
        if (modSetting(msg.config_name(), msg.config_value()) == 0) {
            // Subscribers get the event with the request's own kind still in it.
            publishSettingChange(msg);
            msg.set_type(OK);
        } else {
            msg.set_type(ERR);
        }
        break;
    case DELETE_SETTING:
        msg.set_type(dbstore::result_code(deleteSetting(msg.config_name())));
        if (msg.type() == OK) publishSettingChange(msg);
        break;
    case LOAD_SETTINGS:
        msg.set_type(dbstore::result_code(loadSettings(msg)));
        // The caller knows what it sent: the answer is the result alone.
        msg.clear_settings();
        break;
    case GET_SETTING: {
        std::string value;
        getSetting(msg.config_name(), value);
        msg.set_config_value(value);
        msg.set_type(OK);
        break;
    }
    default:
        ULOG_ERROR("unhandled Settings DB control message type " << msg.type());
        msg.set_type(ERR);
        break;
    }
    dbstore::post_reply(mailbox::settingsdb_ctrl_rep, msg);
}
