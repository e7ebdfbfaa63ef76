// The report's closing section: what the run was given, its time grid and its largest responses.
#include "results/results.h"

#include "frame/frame.h"
#include "input/input.h"

#include <cmath>
#include <cstdint>

// Everything an engineer needs to read the report without the console or the answers that
// produced it: units, damping, initial state, time grid, the peaks of the three response files
// and the share of the total mass each mode carries. Written after the time history, whose
// peaks it reports, and to the report file only: the console is unchanged.
// A run asked for with any of the options beyond today's (--json, --step, a record, a spectrum) gets the fuller summary
// below; a run without them keeps its report byte for byte, which scripts and recorded outputs
// rely on.
bool summary_extended() {
    return rec.json || rec.step > 0.0 || rec.ground_file != nullptr || rec.spectrum_file != nullptr;
}

// The rest of what a checker wants in the report: periods, effective masses to six digits with
// their unit, the unit of the participation factors (Gamma = P^T M {1} has the unit of the
// square root of a mass, since P^T M P = I), the modal initial state, and every note the run
// wrote on stderr, so that the report that is kept says what the run said.
static void summary_more() {
    const char *const mass = unit_system().mass;
    report("\n Periods \n");
    for (int r = 0; r < 2; ++r) {
        if (rec.omega[r] == 0.0) report(" T%d = rigid-body mode (no period) \n", r + 1);
        else report(" T%d = %13.5e sec \n", r + 1, rec.tpi / rec.omega[r]);
    }
    report("\n Participation Factors, (%s)^0.5 \n", mass);
    for (int r = 0; r < 2; ++r) report(" Gamma%d = %13.5e \n", r + 1, rec.gamma[r]);
    const double total = rec.part1 + rec.part2, effective[2] = {rec.part1, rec.part2};
    report("\n Effective Modal Masses, %s and %% of total \n", mass);
    for (int r = 0; r < 2; ++r)
        report(" M*%d = %13.5e  %9.5f %% \n", r + 1, effective[r], 100.0 * effective[r] / total);
    report("\n Modal Initial State, q(0) and q'(0) (P^T M x(0), P^T M x'(0)) \n");
    for (int r = 0; r < 2; ++r) report(" q%d(0) = %13.5e   q%d'(0) = %13.5e \n", r + 1, rec.q0[r], r + 1, rec.qdot0[r]);
    report("\n Notes \n");
    if (rec.note_count == 0) report(" none \n");
    for (int n = 0; n < rec.note_count; ++n) report(" %s \n", rec.notes[n]);
}

const char *timed_by_words(TimedBy why) {
    switch (why) {
    case TimedBy::duration_option: return "asked for with --duration";
    case TimedBy::ground_record: return "the ground-motion record, to its last sample";
    case TimedBy::higher_mode: return "twelve periods of mode 2: mode 1 is a rigid-body motion";
    case TimedBy::lower_mode: break;
    }
    return "twelve periods of mode 1";
}

void run_summary() {
    const UnitSystem &u = unit_system();
    report("\n\n Run Summary \n\n");
    report(" Units = %s: %s%s, %s, %s, %s, %s \n", u.system, u.mass, u.typed_mass_note, u.stiffness, u.length,
           u.velocity, u.acceleration);
    for (int r = 0; r < 2; ++r) report(" Damping ratio %d = %12.4f \n", r + 1, rec.damp[r]);
    for (int i = 0; i < 2; ++i) report(" Initial velocity %d %s = %12.4e \n", i + 1, rec.vu, rec.vi[i]);
    for (int i = 0; i < 2; ++i) report(" Initial displacement %d %s = %12.4e \n", i + 1, rec.du, rec.di[i]);
    report(rec.step > 0.0 ? " Time step = %12.5e sec (asked for with --step) \n" : " Time step = %12.5e sec \n", rec.dt);
    report(" Duration = %12.5e sec (%s) \n", rec.dur, timed_by_words(rec.timed_by));
    report(" Number of steps = %ld \n", static_cast<long>(rec.steps));

    // Each peak of the exact solution, between the lines too, then the largest line of each
    // file, both in the files' own time format, so that the line holding it can be found.
    const char *const names[3] = {"Displacement", "Velocity", "Acceleration"};
    const char *const units[3] = {rec.du, rec.vu, rec.au};
    for (const bool lines : {false, true}) {
        report(lines ? "\n\n Largest Line of the Response Files (time in sec) \n\n"
                     : "\n\n Largest Absolute Response (time in sec) \n\n");
        if (rec.steps <= 0) {
            report(" No time history was written. \n");
            continue;
        }
        report(" %-22s %-30s %s \n", "", "mass 1", "mass 2");
        for (int f = 0; f < 3; ++f) {
            char label[32];
            std::snprintf(label, sizeof label, "%s %s", names[f], units[f]);
            report(" %-22s", label);
            for (int i = 0; i < 2; ++i) {
                // -1: not one number among the values written (a model that is not physical).
                const Peak &p = rec.peak[f][i];
                const bool exact = !lines && p.exact >= 0.0;
                const double peak = p.max_abs < 0.0 ? std::nan("") : exact ? p.exact : p.max_abs;
                const double t = exact ? p.time : static_cast<double>(p.line) * rec.dt;
                report("%s%10.4e  at %12.*e", i == 0 ? " " : "    ", peak, rec.time_decimals, t);
            }
            report(" \n");
        }
    }

    // Effective modal masses as shares of their total, which equals the total mass.
    const double total = rec.part1 + rec.part2;
    report("\n\n Effective Modal Mass, %% of total \n\n");
    report("%12.4f   \n", 100.0 * rec.part1 / total);
    report("%12.4f   \n", 100.0 * rec.part2 / total);

    // The modal results once more, to six significant digits: the four decimals above leave a
    // frame of tons with mass-normalised modes of one or two digits (0.0010), useless for a
    // check by hand.
    report("\n\n Modal Results, Six Significant Digits \n\n");
    for (int r = 0; r < 2; ++r)
        report(" omega%d = %13.5e rad/sec   fn%d = %13.5e Hz \n", r + 1, rec.omega[r], r + 1, rec.omega[r] / rec.tpi);
    report("\n Normalized Eigenvectors (column format) \n");
    for (int i = 0; i < 2; ++i) report(" %13.5e %13.5e \n", rec.vector[i][0], rec.vector[i][1]);
    report("\n Participation Factors \n");
    for (int r = 0; r < 2; ++r) report(" %13.5e \n", rec.gamma[r]);
    if (summary_extended()) summary_more();
}
