// Context switching with FP state stacked at every entry (FPCCR.LSPEN
// clear): see threads/two_fpu_threads.h.
#define LAZY_STACKING 0
#include "threads/two_fpu_threads.h"
