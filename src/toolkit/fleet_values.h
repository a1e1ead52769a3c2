#pragma once
// --values FILE.csv: one row per radio. Its first column is "port" (the port as given on the
// command line), each other column a place in the codeplug ("ID:L:R:F", a field of an RDK
// image, or "0xADDR", bytes at an address) and each cell that radio's bytes there in hex;
// an empty cell leaves the template's bytes. Every row must name a port given, and every port
// given must have a row.
#include <map>
#include <string>
#include <vector>

#include "codeplug_places.h"

using FleetValues = std::map<std::string, std::vector<PlaceValue>>;  // by port

// Throws CToolkitError: file when it cannot be read, usage for what it says wrong, at its
// line.
FleetValues ReadFleetValues(const std::string& path, const std::vector<std::string>& ports);

// Refuses (usage) values that leave a port without a row; source names where they came from.
void RequireRowForEachPort(const FleetValues& values, const std::vector<std::string>& ports,
                           const std::string& source);
