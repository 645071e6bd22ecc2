#pragma once
// Host time per floating-point instruction through vfp::execute.
void fpuFigures();
