#pragma once
// A program run to its end as the benchmarks run one, its output thrown away.
#include <string>
#include <vector>

namespace bench {

struct QuietRun {
  bool started = false;
  int status = -1;     // its exit status; -1 when it did not start or did not exit
  double elapsed = 0;  // seconds from start to end
  double cpu = 0;      // its user and system seconds
};

QuietRun RunQuietly(const std::string& program, const std::vector<std::string>& args);

}  // namespace bench
