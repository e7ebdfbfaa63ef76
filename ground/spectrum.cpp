// Peak earthquake response from a design spectrum: each mode's peak, then SRSS and CQC.
#include "ground/ground.h"

#include "frame/frame.h"
#include "response/response.h"

#include <cmath>
#include <string>
#include <vector>

// Why a spectrum and not a record: design codes give the earthquake as the peak pseudo-
// acceleration A(T) of a single oscillator of period T. Mode n of the structure is such an
// oscillator, driven by Gamma_n times the ground, so its peak deformation is D_n = A(T_n) / w_n^2,
// the masses' peak displacements in that mode are Gamma_n phi_n D_n, and its peak base shear is
// the effective modal mass times A(T_n) (M*_n w_n^2 D_n). The modes peak at different times:
// SRSS combines them as if independent, CQC with their correlation rho_12, which approaches 1
// as the frequencies close (SRSS then underestimates).

namespace {

// The table, fixed in size as every other field of the run: a code spectrum needs tens of
// points, a spectrum computed from a record a few hundred.
constexpr int points_max = 4096;
struct Spectrum {
    double period[points_max];
    double accel[points_max];  // in the file's unit
    int points = 0;
    // Per mode: period, A in the run's acceleration unit, D, the masses' peaks, drift, shear.
    double T[2], A[2], D[2], u[2][2], drift[2], shear[2];
    double rho12 = 0;
    // [0] SRSS, [1] CQC: both masses' displacements, the drift, the base shear.
    double combined[2][4];
};
Spectrum sp;

// A(T), linear in T between the table's points; the caller has checked T lies within it.
double spectrum_at(double T) {
    int hi = 1;
    while (hi < sp.points - 1 && sp.period[hi] < T) ++hi;
    const double t0 = sp.period[hi - 1], t1 = sp.period[hi];
    const double w = (T - t0) / (t1 - t0);
    return sp.accel[hi - 1] + w * (sp.accel[hi] - sp.accel[hi - 1]);
}

}  // namespace

// The table's points, a line at a time, each checked as it is read.
static bool spectrum_points(LineReader &r) {
    const char *const file = rec.spectrum_file;
    for (char *text = nullptr;;) {
        const int got_line = next_line(r, text);
        if (got_line < 0) return false;
        if (got_line == 0) break;
        const long line = r.line;
        double v[2];
        const int got = two_numbers(text, v[0], v[1]);
        if (got == 0) continue;  // blank or comment
        if (got < 0)
            return input_refused(file, line, "not two numbers (period in seconds, pseudo-acceleration): '%s'%s",
                                 shown(text).c_str(), comment_hint(text));
        if (!std::isfinite(v[0]) || !std::isfinite(v[1])) return input_refused(file, line, "a value that is not finite");
        if (v[0] < 0.0 || v[1] < 0.0) return input_refused(file, line, "a negative period or pseudo-acceleration");
        if (sp.points > 0 && !(v[0] > sp.period[sp.points - 1]))
            return input_refused(file, line, "the periods do not increase");
        if (sp.points == points_max) return input_refused(file, line, "more than 4096 points");
        sp.period[sp.points] = v[0];
        sp.accel[sp.points] = v[1];
        ++sp.points;
    }
    if (sp.points < 2) return input_refused(file, 0, "fewer than two points (period, pseudo-acceleration)");
    return true;
}

bool spectrum_read() {
    InputFile &in = spectrum_input();
    if (rec.ground_unit < 0) {
        input_close(in);
        std::fprintf(stderr, "pelmar_initial: --spectrum needs --ground-units, the unit of its pseudo-accelerations "
                             "(one of %s); it is never guessed\n", ground_unit_choices);
        return false;
    }
    LineReader r;
    const bool read = lines_open(r, in, "") && spectrum_points(r);
    input_close(in);
    return read;
}

double cqc_correlation(double omega_i, double zeta_i, double omega_n, double zeta_n) {
    // b = omega_n / omega_i: with unequal damping the frequency ratio must be taken this way round
    // for the damping that multiplies it (the expression is then the same for i <-> n).
    const double b = omega_n / omega_i;
    const double num = 8.0 * std::sqrt(zeta_i * zeta_n) * (zeta_i + b * zeta_n) * std::pow(b, 1.5);
    const double den = (1.0 - b * b) * (1.0 - b * b) + 4.0 * zeta_i * zeta_n * b * (1.0 + b * b) +
                       4.0 * (zeta_i * zeta_i + zeta_n * zeta_n) * b * b;
    return den > 0.0 ? num / den : 1.0;  // den is 0 only for equal frequencies without damping
}

void spectrum_response() {
    static char why[256];
    for (int r = 0; r < 2; ++r) {
        if (rec.omega[r] == 0.0) {
            std::snprintf(why, sizeof why, "mode %d is a rigid-body motion: it has no period to read the spectrum at",
                          r + 1);
            rec.fault = why;
            return;
        }
        const double T = rec.tpi / rec.omega[r];
        if (!(T >= sp.period[0] && T <= sp.period[sp.points - 1])) {
            std::snprintf(why, sizeof why, "the period of mode %d, %.6g sec, lies outside the spectrum's %.6g to %.6g "
                                           "sec in %s; it is not guessed", r + 1, T, sp.period[0],
                          sp.period[sp.points - 1], shown(rec.spectrum_file).c_str());
            rec.fault = why;
            return;
        }
        sp.T[r] = T;
        sp.A[r] = spectrum_at(T) * ground_unit_factor();
        sp.D[r] = sp.A[r] / (rec.omega[r] * rec.omega[r]);
        // The mode's peak: Gamma phi D, each mass with its sign, so the drift keeps its own.
        for (int i = 0; i < 2; ++i) sp.u[r][i] = rec.gamma[r] * rec.vector[i][r] * sp.D[r];
        sp.drift[r] = sp.u[r][1] - sp.u[r][0];
        sp.shear[r] = (r == 0 ? rec.part1 : rec.part2) * sp.A[r];
        // A pseudo-acceleration near the top of double range may leave it once in the run's unit
        // or through the mode's figures: no result may be inf or nan.
        const double figures[] = {sp.A[r], sp.D[r], sp.u[r][0], sp.u[r][1], sp.drift[r], sp.shear[r]};
        for (const double x : figures)
            if (!std::isfinite(x)) {
                std::snprintf(why, sizeof why, "the spectrum's pseudo-acceleration at the period of mode %d, %.6g %s, "
                                               "takes the mode's peaks beyond double range", r + 1,
                              spectrum_at(T), ground_unit_name());
                rec.fault = why;
                return;
            }
    }
    sp.rho12 = cqc_correlation(rec.omega[0], rec.damp[0], rec.omega[1], rec.damp[1]);
    for (int q = 0; q < 4; ++q) {
        double x[2];
        for (int r = 0; r < 2; ++r) x[r] = q < 2 ? sp.u[r][q] : q == 2 ? sp.drift[r] : sp.shear[r];
        sp.combined[0][q] = std::sqrt(x[0] * x[0] + x[1] * x[1]);
        // rho12 lies in [0, 1], so the sum under the root is x0^2 + x1^2 - 2|x0 x1| or more: >= 0.
        sp.combined[1][q] = std::sqrt(std::fmax(0.0, x[0] * x[0] + x[1] * x[1] + 2.0 * sp.rho12 * x[0] * x[1]));
    }
}

void spectrum_report() {
    const bool english = rec.iunit == 1;
    const char *const a = english ? "in/sec^2" : "m/sec^2", *const d = english ? "in" : "m", *const v = english ? "lbf" : "N";
    report("\n\n Response Spectrum Analysis \n\n");
    report(" Spectrum = %s, %d points from %12.5e to %12.5e sec, pseudo-acceleration in %s \n", rec.spectrum_file,
           sp.points, sp.period[0], sp.period[sp.points - 1], ground_unit_name());
    report(" 1 %s = %.10g %s; A is linear in the period between points \n", ground_unit_name(), ground_unit_factor(), a);
    report("\n %-6s %13s %13s %13s %13s %13s %13s %13s \n", "Mode", "T (sec)", "A", "D = A/w^2", "u1", "u2", "u2 - u1",
           "base shear");
    report(" %-6s %13s %13s %13s %13s %13s %13s %13s \n", "", "", a, d, d, d, d, v);
    for (int r = 0; r < 2; ++r)
        report(" %-6d %13.5e %13.5e %13.5e %13.5e %13.5e %13.5e %13.5e \n", r + 1, sp.T[r], sp.A[r], sp.D[r],
               sp.u[r][0], sp.u[r][1], sp.drift[r], sp.shear[r]);
    report("\n Modal peaks: u = Gamma phi D (signed), base shear = M* A \n");
    report(" CQC correlation rho12 = %.6f (damping ratios %.6g and %.6g) \n", sp.rho12, rec.damp[0], rec.damp[1]);
    report("\n %-28s %13s %13s \n", "Combined peaks", "SRSS", "CQC");
    const char *const names[4] = {"Displacement 1", "Displacement 2", "Drift u2 - u1", "Base shear"};
    for (int q = 0; q < 4; ++q) {
        char label[48];
        std::snprintf(label, sizeof label, "%s (%s)", names[q], q < 3 ? d : v);
        report(" %-28s %13.5e %13.5e \n", label, sp.combined[0][q], sp.combined[1][q]);
    }
}

void spectrum_json(std::FILE *f) {
    emit(f, ",\n  \"spectrum\": {\"file\": ");
    json_string(f, rec.spectrum_file);
    emit(f, ", \"units\": ");
    json_string(f, ground_unit_name());
    emit(f, ", \"points\": %d,\n    \"modes\": [", sp.points);
    for (int r = 0; r < 2; ++r) {
        emit(f, "%s\n      {\"period\": ", r == 0 ? "" : ",");
        json_number(f, sp.T[r]);
        emit(f, ", \"pseudo_acceleration\": ");
        json_number(f, sp.A[r]);
        emit(f, ", \"deformation\": ");
        json_number(f, sp.D[r]);
        emit(f, ", \"displacement\": ");
        json_pair(f, sp.u[r][0], sp.u[r][1]);
        emit(f, ", \"drift\": ");
        json_number(f, sp.drift[r]);
        emit(f, ", \"base_shear\": ");
        json_number(f, sp.shear[r]);
        emit(f, "}");
    }
    emit(f, "\n    ],\n    \"rho12\": ");
    json_number(f, sp.rho12);
    const char *const rules[2] = {"srss", "cqc"};
    for (int c = 0; c < 2; ++c) {
        emit(f, ",\n    \"%s\": {\"displacement\": ", rules[c]);
        json_pair(f, sp.combined[c][0], sp.combined[c][1]);
        emit(f, ", \"drift\": ");
        json_number(f, sp.combined[c][2]);
        emit(f, ", \"base_shear\": ");
        json_number(f, sp.combined[c][3]);
        emit(f, "}");
    }
    emit(f, "\n  }");
}
