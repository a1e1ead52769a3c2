#include "fleet_values.h"

#include <fstream>
#include <set>
#include <sstream>

#include "os/path.h"
#include "zervane/toolkit/error.hpp"

namespace {

std::string Trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string::npos) {
    return "";
  }
  return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

// The cells of one line: separated by commas, a cell in double quotes may hold commas ("" is
// a quote in it).
std::vector<std::string> Cells(const std::string& line, const std::string& where) {
  std::vector<std::string> cells;
  std::string cell;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.push_back(Trimmed(cell));
      cell.clear();
    } else {
      cell += c;
    }
  }
  if (quoted) {
    throw CToolkitError(ErrorKind::kUsage, where + ": a quote is not closed");
  }
  cells.push_back(Trimmed(cell));
  return cells;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream file(os::FilePath(path), std::ios::binary);
  if (!file) {
    throw CToolkitError(ErrorKind::kFile, "--values " + path + " cannot be read");
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

FleetValues ReadFleetValues(const std::string& path, const std::vector<std::string>& ports) {
  const std::vector<std::string> lines = Lines(path);
  size_t at = 0;
  while (at < lines.size() && Trimmed(lines[at]).empty()) {
    ++at;
  }
  if (at == lines.size()) {
    throw CToolkitError(ErrorKind::kUsage,
                        "--values " + path + " is empty: it needs a heading line");
  }
  const std::string headingWhere = path + ":" + std::to_string(at + 1);
  const std::vector<std::string> heading = Cells(lines[at], headingWhere);
  if (heading.front() != "port") {
    throw CToolkitError(ErrorKind::kUsage, headingWhere + ": the first column is \"port\", not \"" +
                                               heading.front() + "\"");
  }
  std::vector<CodeplugPlace> places;
  for (size_t column = 1; column < heading.size(); ++column) {
    places.push_back(ParsePlace(heading[column], headingWhere + ": column " + heading[column]));
  }
  const std::set<std::string> given(ports.begin(), ports.end());
  FleetValues values;
  for (++at; at < lines.size(); ++at) {
    if (Trimmed(lines[at]).empty()) {
      continue;
    }
    const std::string where = path + ":" + std::to_string(at + 1);
    const std::vector<std::string> cells = Cells(lines[at], where);
    if (cells.size() != heading.size()) {
      throw CToolkitError(ErrorKind::kUsage, where + ": " + std::to_string(cells.size()) +
                                                 " cells, and the heading has " +
                                                 std::to_string(heading.size()));
    }
    const std::string& port = cells.front();
    if (given.count(port) == 0) {
      throw CToolkitError(ErrorKind::kUsage, where + ": port " + port + " is not given with --port",
                          {"each row is one radio of the --port options given"});
    }
    if (values.count(port) != 0) {
      throw CToolkitError(ErrorKind::kUsage, where + ": port " + port + " has a row already");
    }
    std::vector<PlaceValue>& row = values[port];
    for (size_t column = 1; column < cells.size(); ++column) {
      if (!cells[column].empty()) {
        row.push_back(PlaceValue{places[column - 1],
                                 HexBytes(cells[column], where + ": " + heading[column])});
      }
    }
  }
  RequireRowForEachPort(values, ports, path);
  return values;
}

void RequireRowForEachPort(const FleetValues& values, const std::vector<std::string>& ports,
                           const std::string& source) {
  for (const std::string& port : ports) {
    if (values.count(port) == 0) {
      throw CToolkitError(ErrorKind::kUsage, "--port " + port + " has no row in " + source,
                          {"each radio gets its values from its row, its port as given"});
    }
  }
}
