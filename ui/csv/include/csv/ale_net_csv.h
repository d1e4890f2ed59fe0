#pragma once
// The member list of an ALE net from a CSV file with the columns
// "Slot Number" and "Address" (any delimiter of , | tab ; ^, a title line
// above the header allowed). Slots run from 1 to 32 and must be assigned
// without gaps, though their numbers need not follow each other; addresses
// use the MIL-STD-188-141B address characters (digits, "?", "@", A to Z)
// and are upper-cased.
//
// Returns 0 for a valid net, with `members` the addresses in slot order
// joined with "," and `report` the net as a table; otherwise -1, `members`
// unchanged and `report` one line saying what is wrong. Every report line
// ends with a line feed. Nothing is thrown and nothing is logged.
//
// Runs on the calling thread; the reader's worker is started and joined
// inside.

#include <string>

int read_ale_net_csv(const std::string& path, std::string& members, std::string& report);
