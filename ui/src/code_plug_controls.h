#pragma once
// The [Controls] section of a code plug: which control names a file may
// carry, which value each feeds, and the entry number the savers give it.
// Reading and writing share this one table.

#include <QString>
#include <span>

#include "ui/qd_code_plug_loader.h"

struct QdCodePlugLoader::Control {
    // The name that begins the entry's value ("ALE LQA Decay,7").
    const char* name;
    // The integer it feeds, or for the two text controls the text.
    int QdCodePlugLoader::*value;
    QString QdCodePlugLoader::*text;
    // The entry number in a saved file; 0 for the controls that are read
    // but never written. The call sign is written only when one is set, and
    // the entries after it then move up by one.
    int number;

    // In reader order: a value is matched against the names in this order,
    // so "ALE Call Scan Cycles" comes before "ALE Call Scan", which begins it.
    static std::span<const Control> table();
};
