#!/usr/bin/env bash
# Installs the Debian 12 packages a task needs, when missing.
# Usage: scripts/install-deps.sh [GROUP ...]   (no group: all of them)
#   run    build the firmware and the virtual board, and run it   (make, make run)
#   test   the test suites and the viewers they check the VCD with (make test)
#   fuzz   clang and libFuzzer for the fuzz targets                (make fuzz, make test)
#   flash  OpenOCD, to program a real board                        (make flash)
#   bench  QEMU, the compute benchmark's other machine              (make bench)
set -euo pipefail

run=(make cmake pkg-config g++
     gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib binutils-arm-none-eabi
     libunicorn-dev libcapstone-dev libelf-dev libdw-dev libyaml-cpp-dev)
test=(libgtest-dev libunicorn-dev sigrok-cli gtkwave gdb-multiarch python3 python3-serial)
fuzz=(clang-14 clang libclang-rt-14-dev)
flash=(openocd)
bench=(qemu-system-arm)

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(run test fuzz flash bench)
packages=()
for g in "${groups[@]}"; do
  case "$g" in
    run) packages+=("${run[@]}") ;;
    test) packages+=("${run[@]}" "${test[@]}") ;;
    fuzz) packages+=("${run[@]}" "${fuzz[@]}") ;;
    flash) packages+=("${flash[@]}") ;;
    bench) packages+=("${run[@]}" "${bench[@]}") ;;
    *) echo "install-deps.sh: unknown group '$g'; give run, test, fuzz, flash or bench" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)

echo "installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
else
  sudo=""
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
