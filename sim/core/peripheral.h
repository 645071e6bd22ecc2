// A memory-mapped peripheral: a register window on the bus.
//
// Models see 32-bit accesses at offsets from their base; the bus reports
// other sizes. A model reports accesses it does not model through
// GuestErrors, never by aborting and never silently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tm4c {

// Where a model reports a guest mistake: an access to a register or bit it
// does not model, a value the hardware does not accept. The board adds the
// processor's PC and the symbol it falls in.
class GuestErrors {
 public:
  virtual ~GuestErrors() = default;
  virtual void guestError(const std::string& message) = 0;

  // A report a loop may make at every pass (an access where no peripheral is
  // modelled) names the place in the reporting code it comes from, `site`
  // (the address of a constant there), and the address accessed. repeated()
  // answers before anything is formatted: true when the processor's current
  // place has made that site's report already, which is then only counted
  // (with the range of addresses), so a repeated mistake costs next to
  // nothing; false, and the caller makes the report with guestErrorAt().
  virtual bool repeated(const void* site, uint32_t address) {
    (void)site;
    (void)address;
    return false;
  }
  virtual void guestErrorAt(const void* site, uint32_t address, const std::string& message) {
    (void)site;
    (void)address;
    guestError(message);
  }
};

class Peripheral {
 public:
  Peripheral(std::string name, uint32_t base, uint32_t size, GuestErrors& errors)
      : name_(std::move(name)), base_(base), size_(size), errors_(errors) {}
  virtual ~Peripheral() = default;
  Peripheral(const Peripheral&) = delete;
  Peripheral& operator=(const Peripheral&) = delete;

  const std::string& name() const { return name_; }
  uint32_t base() const { return base_; }
  uint32_t size() const { return size_; }

  virtual uint32_t read(uint32_t offset) = 0;
  // The register's value as a read would return it, without the read's side
  // effects (no FIFO pop, no clear-on-read) and without guest-error reports:
  // a debugger's view. Offsets the model does not know read 0.
  virtual uint32_t peek(uint32_t offset) const = 0;
  virtual void write(uint32_t offset, uint32_t value) = 0;
  virtual void reset() = 0;
  // Whether a read of `offset` has no side effect and returns a value that
  // changes only at a scheduled event or a write by the processor: a loop
  // that polls it can be skipped up to the next event.
  virtual bool readIsPure(uint32_t offset) const {
    (void)offset;
    return false;
  }
  // The registers by the datasheet's names ("CTL"), for a user who names
  // one (a scenario's expect-register). Offsets may repeat (a read-only and
  // a write-only register at one address).
  struct RegisterName {
    const char* name;
    uint32_t offset;
  };
  virtual std::vector<RegisterName> registerNames() const { return {}; }

 protected:
  void guestError(const std::string& what) { errors_.guestError(name_ + ": " + what); }
  static std::string hex(uint32_t v);

 private:
  std::string name_;
  uint32_t base_;
  uint32_t size_;
  GuestErrors& errors_;
};

inline std::string Peripheral::hex(uint32_t v) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "0x";
  bool started = false;
  for (int shift = 28; shift >= 0; shift -= 4) {
    unsigned d = (v >> shift) & 0xF;
    if (d || started || shift < 12) {
      s += digits[d];
      started = true;
    }
  }
  return s;
}

}  // namespace tm4c
