// Records the guest errors a model reports, for tests to assert on.
#pragma once

#include <string>
#include <vector>

#include "core/peripheral.h"

namespace tm4c::testing {

class RecordingGuestErrors : public GuestErrors {
 public:
  void guestError(const std::string& message) override { messages.push_back(message); }
  std::vector<std::string> messages;
};

}  // namespace tm4c::testing
