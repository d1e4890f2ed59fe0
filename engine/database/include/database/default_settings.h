#pragma once
// The engine's default settings.
//
// Each time the engine starts, its host calls insert_default_settings right
// after constructing `database`, before any other component exists: every
// name below that the store lacks is inserted with its default, in this
// order; a stored value is never overwritten. Components read the store,
// which then holds every name; the few settings a component cannot run
// without fall back on this table when stored empty.

#include <cstddef>
#include <span>

class database;

struct default_setting {
    const char* name;
    const char* value;
};

// In insertion order.
std::span<const default_setting> default_settings();

// Carries renamed settings over, then calls database::newSetting for every
// default in order. A failed insert leaves that one setting absent and the
// rest go on; publishes nothing.
void insert_default_settings(database& db);

// A setting stored under its old name moves to its new name, once: the old
// row is deleted, and its value is kept unless the new name is stored
// already.
void carry_over_renamed_settings(database& db);
