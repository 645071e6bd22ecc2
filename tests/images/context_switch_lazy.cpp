// Context switching with lazy FP state preservation (FPCCR.LSPEN set, as
// at reset): see threads/two_fpu_threads.h.
#define LAZY_STACKING 1
#include "threads/two_fpu_threads.h"
