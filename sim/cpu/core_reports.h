// What the core's units share to report: a failed Unicorn call (a fault of
// the simulator, thrown) and addresses written as the reports write them.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace tm4c {

inline void check(uc_err err, const std::string& what) {
  if (err != UC_ERR_OK) throw std::runtime_error("unicorn: " + what + ": " + uc_strerror(err));
}

inline std::string hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

}  // namespace tm4c
