// The report's section on a design spectrum: each mode's peaks, then their SRSS and CQC.
#include "results/results.h"

#include "frame/frame.h"
#include "ground/ground.h"
#include "input/input.h"
#include "response/response.h"

#include <cmath>
#include <cstdio>

// Prints only values computed elsewhere: it reads spectrum_peaks, the spectrum table and rec, and
// writes nothing back.
void spectrum_report() {
    const UnitSystem &units = unit_system();
    const SpectrumPeaks &sp = spectrum_peaks;
    // Unit names for the column heads: a for accelerations, d for lengths (displacements and
    // drifts), v for forces (base shear and spring forces).
    const char *const a = units.base_acceleration, *const d = units.length, *const v = units.force;
    report("\n\n Response Spectrum Analysis \n\n");
    // The period range shown is the table's first and last entries.
    report(" Spectrum = %s, %d points from %12.5e to %12.5e sec, pseudo-acceleration in %s \n", rec.spectrum_file,
           spectrum.points, spectrum.period[0], spectrum.period[spectrum.points - 1], ground_unit_name());
    report(" 1 %s = %.10g %s; A is linear in the period between points \n", ground_unit_name(), ground_unit_factor(), a);
    // A negative damping ratio stands for "not given", so the line points the user to the option
    // instead of printing a number.
    if (rec.spectrum_damping >= 0.0)
        report(" Damping ratio of the spectrum = %.6g, scale = %g \n", rec.spectrum_damping, std::fabs(rec.ground_scale));
    else
        report(" Damping ratio of the spectrum = not known (give it with --spectrum-damping), scale = %g \n",
               std::fabs(rec.ground_scale));
    report("\n %-6s %13s %13s %13s %13s %13s %13s %13s \n", "Mode", "T (sec)", "A", "D = A/w^2", "u1", "u2", "u2 - u1",
           "base shear");
    report(" %-6s %13s %13s %13s %13s %13s %13s %13s \n", "", "", a, d, d, d, d, v);
    // The table has exactly two modes: index r is 0 and 1, printed as modes 1 and 2.
    for (int r = 0; r < 2; ++r)
        report(" %-6d %13.5e %13.5e %13.5e %13.5e %13.5e %13.5e %13.5e \n", r + 1, sp.T[r], sp.A[r], sp.D[r],
               sp.u[r][0], sp.u[r][1], sp.drift[r], sp.shear[r]);
    report("\n Modal peaks: u = Gamma phi D (signed), base shear = M* A \n");
    report(" CQC correlation rho12 = %.6f (damping ratios %.6g and %.6g) \n", sp.rho12, rec.damp[0], rec.damp[1]);
    report("\n %-28s %13s %13s \n", "Combined peaks", "SRSS", "CQC");
    const char *const names[4] = {"Displacement 1", "Displacement 2", "Drift u2 - u1", "Base shear"};
    // Row q of combined holds displacement 1, displacement 2, drift and base shear; index 0 is
    // SRSS and index 1 is CQC, matching the column order.
    for (int q = 0; q < 4; ++q) {
        char label[48];
        // The first three quantities are lengths and only base shear is a force; snprintf cuts a
        // label that would pass 47 characters.
        std::snprintf(label, sizeof label, "%s (%s)", names[q], q < 3 ? d : v);
        report(" %-28s %13.5e %13.5e \n", label, sp.combined[0][q], sp.combined[1][q]);
    }

    // Each spring's peak, combined from its own modal values.
    double stiffness[3];
    spring_stiffness(stiffness);
    report("\n Springs: modal peaks (signed) and their combinations; force = stiffness x extension \n");
    report(" %-20s %-10s %13s %13s %13s %13s %13s \n", "Spring", "", "stiffness", "mode 1", "mode 2", "SRSS", "CQC");
    // Each spring prints two rows: extension with its stiffness, then force with the stiffness
    // cell left blank.
    for (int k = 0; k < 3; ++k) {
        char e_label[24], f_label[24];
        std::snprintf(e_label, sizeof e_label, "ext. (%s)", d);
        std::snprintf(f_label, sizeof f_label, "force (%s)", v);
        report(" %-20s %-10s %13.5e %13.5e %13.5e %13.5e %13.5e \n", spring_names[k], e_label, stiffness[k],
               sp.spring_extension[0][k], sp.spring_extension[1][k], sp.combined_extension[0][k],
               sp.combined_extension[1][k]);
        report(" %-20s %-10s %13s %13.5e %13.5e %13.5e %13.5e \n", "", f_label, "", sp.spring_force[0][k],
               sp.spring_force[1][k], sp.combined_force[0][k], sp.combined_force[1][k]);
    }
}
