// The two failures fixture-check reports as exit statuses other than a
// verdict: a source that cannot be opened or read, or is not what it claims
// (3), and an output that cannot be written (4). Each carries the one line
// that tells the user what went wrong and what to do.
#pragma once

#include <stdexcept>
#include <string>

namespace fixture {

struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace fixture
