// The console's closing list: the files the run wrote and the units of their values.
#include "results/results.h"

#include "frame/frame.h"
#include "input/input.h"

#include <cstdio>

void results_written() {
    run_summary();
    if (rec.ground_file != nullptr) ground_motion_report();
    if (rec.spectrum_file != nullptr) spectrum_report();
    json_summary();
    closing_list();
}

void closing_list() {
    const bool shaken = rec.ground_file != nullptr;
    std::printf("\n Output Files: \n\n");
    std::printf(" %s \n", rec.filename[0]);
    // Under ground motion the displacements and velocities are relative to the ground and the
    // accelerations total (what an accelerometer on the mass records).
    std::printf(" %s  %s%s\n", rec.filename[1], rec.du, shaken ? "  relative to the ground" : "");
    std::printf(" %s  %s%s\n", rec.filename[2], rec.vu, shaken ? "  relative to the ground" : "");
    std::printf(" %s  %s%s\n", rec.filename[3], rec.au, shaken ? "  total" : "");
    // The springs' forces (mass 1 to ground, between the masses, mass 2 to ground) and the
    // base shear, under a record only.
    if (shaken) std::printf(" %s  (%s)  springs 1, 2, 3 and base shear\n", rec.filename[5], unit_system().force);
}
