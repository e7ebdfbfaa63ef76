// The report's section on a run under a ground-motion record: the record, base shear, modal peaks.
#include "results/results.h"

#include "frame/frame.h"
#include "ground/ground.h"
#include "input/input.h"
#include "response/response.h"

#include <cmath>

// Time of line `line` as the response files print it.
static double time_of(double line) { return line * rec.dt; }

// Writes the record's section of the report through report, from values already held in rec,
// ground and shaken_peaks: the record and its units, then the base shear and modal peaks, then
// each spring's peak force and extension with its stiffness.
void ground_motion_report() {
    // Each time below prints with d decimals, as the response files print it; a signed %12.*e
    // field is d + 7 characters wide, which is why the table headers pad "at" to d + 7.
    const int d = rec.time_decimals;
    report("\n\n Ground Motion \n\n");
    report(" Record = %s (%s) \n", rec.ground_file,
           ground.at2 ? "PEER NGA .AT2, values in g" : "two columns: time, acceleration");
    report(" Samples = %ld, sample step = %12.5e sec, time step = 1/%ld of it \n", ground_samples(), ground.step,
           static_cast<long>(ground.parts));
    // The skipped start is leading_zeros sample steps long: 40 zeros at a step of 0.005 sec print
    // as a start at 0.2 sec.
    if (ground.leading_zeros > 0)
        report(" The file starts at %12.5e sec: the ground is at rest (zero) before that \n",
               static_cast<double>(ground.leading_zeros) * ground.step);
    if (ground.first_time != 0.0)
        report(" The first sample, at %12.5e sec in the file, is t = 0 here \n", ground.first_time);
    // The factor for g depends on the unit system: iunit 1 uses 386 in/sec^2, any other uses
    // 9.80665 m/sec^2; a record in another unit prints that unit's name.
    if (rec.ground_unit == ground_unit_g)
        report(rec.iunit == 1 ? " Units = g (1 g = 386 in/sec^2, as for the masses), scale = %g \n"
                              : " Units = g (1 g = 9.80665 m/sec^2), scale = %g \n",
               rec.ground_scale);
    else
        report(" Units = %s, scale = %g \n", ground_unit_name(), rec.ground_scale);
    report(" Peak ground acceleration = %10.4e %s = %10.4e %s at %12.*e sec \n", ground.pga, ground_unit_name(),
           ground_pga_in_run_unit(), rec.au, d, time_of(static_cast<double>(ground.pga_sample) * ground.parts));
    report(" Before its first and after its last sample the ground is at rest. \n");
    report(" Displacement and velocity are relative to the ground; acceleration is total \n");
    report(" (ground plus relative: what an accelerometer on the mass records). \n");

    report("\n\n Largest Base Shear and Modal Response (time in sec) \n\n");
    const char *const force = unit_system().force;
    const ShakenPeaks &p = shaken_peaks;
    // The base shear and modal peaks print their exact value and time, between the lines too, not
    // the largest grid line.
    report(" Base shear {1}^T K u (%s) = %10.4e  at %12.*e \n", force, p.shear.exact, d, p.shear.time);
    for (int r = 0; r < 2; ++r) {
        report(" Mode %d: q = %10.4e  at %12.*e", r + 1, p.q[r].exact, d, p.q[r].time);
        // D is printed only for a mode whose participation factor is not zero, since it is q
        // divided by Gamma.
        if (rec.gamma[r] != 0.0) report(", D = q/Gamma %s = %10.4e", rec.du, modal_deformation(r));
        report(" \n         modal base shear M* w^2 D (%s) = %10.4e  at %12.*e \n", force, p.modal_shear[r].exact, d,
               p.modal_shear[r].time);
    }

    // The springs: for a shear frame the first two are the storeys, their forces the storey
    // shears and their extensions the storey drifts.
    const UnitSystem &u = unit_system();
    double stiffness[3];
    // Fills the three stiffnesses in the order of spring_names, which the rows below follow.
    spring_stiffness(stiffness);
    report("\n\n Largest Spring Force and Extension (time in sec) \n\n");
    report(" %-20s %13s %12s  %-*s %12s  %s \n", "Spring", "stiffness", "force", d + 7, "at", "extension", "at");
    // Each unit is wrapped in parentheses within 24 bytes; snprintf cuts a longer name short
    // instead of writing past the buffer.
    char k_unit[24], f_unit[24], e_unit[24];
    std::snprintf(k_unit, sizeof k_unit, "(%s)", u.stiffness);
    std::snprintf(f_unit, sizeof f_unit, "(%s)", u.force);
    std::snprintf(e_unit, sizeof e_unit, "(%s)", u.length);
    // The second header line sets the units under the stiffness, force and extension columns and
    // leaves the name and time columns blank.
    report(" %-20s %13s %12s  %-*s %12s \n", "", k_unit, f_unit, d + 7, "", e_unit);
    for (int k = 0; k < 3; ++k) {
        const Peak &f = p.spring_force[k], &e = p.spring_extension[k];
        report(" %-20s %13.5e %12.4e  %12.*e %12.4e  %12.*e \n", spring_names[k], stiffness[k], f.exact, d, f.time,
               e.exact, d, e.time);
    }
    report(" For a shear frame (no spring from mass 2 to the ground) the first two springs are the \n"
           " storeys: their forces are the storey shears, their extensions the storey drifts. \n");
}
