#!/usr/bin/env bash
# Programs an ELF image into an EK-TM4C1294XL through its on-board ICDI
# debugger with OpenOCD. OpenOCD's own output goes to a log; a failure ends
# with one line saying what to check.
# Usage: scripts/flash.sh IMAGE.elf LOG
set -uo pipefail
image="$1"
log="$2"

if openocd -f board/ti_ek-tm4c1294xl.cfg -c "program $image verify reset exit" >"$log" 2>&1; then
  echo "flash: programmed and verified $image"
  exit 0
fi
if grep -qiE "open failed|unable to open|no device found|LIBUSB_ERROR_NOT_FOUND" "$log"; then
  if grep -qiE "LIBUSB_ERROR_ACCESS|permission" "$log"; then
    echo "flash: found an ICDI debugger but may not open it; add a udev rule for USB 1cbe:00fd or run as root (OpenOCD's log: $log)" >&2
  else
    echo "flash: no EK-TM4C1294XL found; check the USB cable is on the DEBUG port, the power switch is on DEBUG, and that you may open USB 1cbe:00fd (udev rule); OpenOCD's log: $log" >&2
  fi
else
  echo "flash: OpenOCD failed: $(grep -m1 -i '^Error' "$log" || tail -n1 "$log"); see $log" >&2
fi
exit 1
