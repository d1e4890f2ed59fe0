#pragma once
// The engine's default settings.
//
// Each time the engine starts, its host calls insert_default_settings right
// after constructing `database`, before any other component exists: every
// name below that the store lacks is inserted with its default, in this
// order; a stored value is never overwritten. Components do not fall back on
// this table; they read the store, which then holds every name.

#include <cstddef>
#include <span>

class database;

struct default_setting {
    const char* name;
    const char* value;
};

// In insertion order.
std::span<const default_setting> default_settings();

// Calls database::newSetting for every default in order. A failed insert
// leaves that one setting absent and the rest go on; publishes nothing.
void insert_default_settings(database& db);
