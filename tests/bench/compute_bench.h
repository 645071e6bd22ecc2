#pragma once
// The compute benchmark: the same work (tests/images/common/compute_work.h)
// on the board and on QEMU's mps2-an386, cycles per CPU second side by side.
#include <string>

void computeFigures(const std::string& imagesDir);
