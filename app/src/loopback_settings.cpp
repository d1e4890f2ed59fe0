// Engine settings stored before a start.

#include "app/shell.h"
#include "database/database.h"

namespace shell {

bool store_engine_settings(const QString& data_root, const QString& profile,
                           const std::vector<std::pair<std::string, std::string>>& settings,
                           bool replace) {
    // The folder must exist and be private before the database opens a file in it.
    if (!make_private_directory(data_root, engine_db_relative(profile)).isEmpty()) return false;
    try {
        database db(engine_db_directory(data_root, profile).toUtf8().toStdString());
        for (const auto& [name, value] : settings) {
            // Settings are stored one by one in the given order. The first nonzero result ends the
            // loop, with nothing here undoing the earlier ones; an exception also becomes false.
            const int result = replace ? db.modSetting(name, value) : db.newSetting(name, value);
            if (result != 0) return false;
        }
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace shell
