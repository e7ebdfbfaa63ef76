// Peak earthquake response from a design spectrum: each mode's peak, then SRSS and CQC.
#include "response/response.h"

#include "frame/frame.h"
#include "ground/ground.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Why a spectrum and not a record: design codes give the earthquake as the peak pseudo-
// acceleration A(T) of a single oscillator of period T. Mode n of the structure is such an
// oscillator, driven by Gamma_n times the ground, so its peak deformation is D_n = A(T_n) / w_n^2,
// the masses' peak displacements in that mode are Gamma_n phi_n D_n, and its peak base shear is
// the effective modal mass times A(T_n) (M*_n w_n^2 D_n). The modes peak at different times:
// SRSS combines them as if independent, CQC with their correlation rho_12, which approaches 1
// as the frequencies close (SRSS then underestimates).

SpectrumPeaks spectrum_peaks;

// Notes on a spectrum that may not be what the engineer meant: an ordinate above 5 g (a table
// in cm/s2 or in/s2 read as g: no design spectrum comes near it), and modes damped otherwise
// than the spectrum was made for (its ordinates are then too high for a mode damped more, too
// low for one damped less).
static void spectrum_notes(double scale) {
    const SpectrumTable &sp = spectrum;
    int top = 0;
    for (int p = 1; p < sp.points; ++p)
        if (sp.accel[p] > sp.accel[top]) top = p;
    const double top_in_g = sp.accel[top] * scale * ground_unit_in_g();
    if (top_in_g > 5.0)
        note("spectrum ordinate %.3g g at %g sec: %s", top_in_g, sp.period[top],
             scale != 1.0 ? "are --ground-units and --ground-scale right?" : "is --ground-units right?");
    if (rec.spectrum_damping < 0.0 || (rec.damp[0] == rec.spectrum_damping && rec.damp[1] == rec.spectrum_damping))
        return;
    char modes[160] = "";
    for (int r = 0, said = 0; r < 2; ++r) {
        if (rec.damp[r] == rec.spectrum_damping) continue;
        const std::size_t at = std::strlen(modes);
        std::snprintf(modes + at, sizeof modes - at, "%smode %d has %g %%", said++ > 0 ? " and " : "", r + 1,
                      100.0 * rec.damp[r]);
    }
    note("the spectrum is for %g %% damping (--spectrum-damping=%g) but %s: A is read as if damped %g %%",
         100.0 * rec.spectrum_damping, rec.spectrum_damping, modes, 100.0 * rec.spectrum_damping);
}

// The modes' peaks of one quantity combined: SRSS as if independent, CQC with their
// correlation. rho12 lies in [0, 1], so the sum under CQC's root is x0^2 + x1^2 - 2|x0 x1| or
// more: >= 0 but for rounding.
static double combine_srss(const double (&x)[2]) { return std::sqrt(x[0] * x[0] + x[1] * x[1]); }
static double combine_cqc(const double (&x)[2], double rho12) {
    return std::sqrt(std::fmax(0.0, x[0] * x[0] + x[1] * x[1] + 2.0 * rho12 * x[0] * x[1]));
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
    // The spectrum of the ground scaled by s is |s| times the spectrum: a peak has no sign.
    const double scale = std::fabs(rec.ground_scale);
    static char why[256];
    SpectrumPeaks &sp = spectrum_peaks;
    const SpectrumTable &table = spectrum;
    for (int r = 0; r < 2; ++r) {
        if (rec.omega[r] == 0.0) {
            std::snprintf(why, sizeof why, "mode %d is a rigid-body motion: it has no period to read the spectrum at",
                          r + 1);
            rec.fault = why;
            return;
        }
        const double T = rec.tpi / rec.omega[r];
        if (!(T >= table.period[0] && T <= table.period[table.points - 1])) {
            std::snprintf(why, sizeof why, "the period of mode %d, %.6g sec, lies outside the spectrum's %.6g to %.6g "
                                           "sec in %s; it is not guessed", r + 1, T, table.period[0],
                          table.period[table.points - 1], shown(rec.spectrum_file).c_str());
            rec.fault = why;
            return;
        }
        sp.T[r] = T;
        sp.A[r] = spectrum_at(T) * ground_unit_factor() * scale;
        sp.D[r] = sp.A[r] / (rec.omega[r] * rec.omega[r]);
        // The mode's peak: Gamma phi D, each mass with its sign, so the drift keeps its own.
        for (int i = 0; i < 2; ++i) sp.u[r][i] = rec.gamma[r] * rec.vector[i][r] * sp.D[r];
        sp.drift[r] = sp.u[r][1] - sp.u[r][0];
        sp.shear[r] = (r == 0 ? rec.part1 : rec.part2) * sp.A[r];
        // A pseudo-acceleration near the top of double range may leave it once in the run's unit
        // or through the mode's figures: no result may be inf or nan.
        for (const double x : {sp.A[r], sp.D[r], sp.u[r][0], sp.u[r][1], sp.drift[r], sp.shear[r]})
            if (!std::isfinite(x)) {
                std::snprintf(why, sizeof why, "the spectrum's pseudo-acceleration at the period of mode %d, %.6g %s "
                                               "(scaled by %g), takes the mode's peaks beyond double range",
                              r + 1, spectrum_at(T), ground_unit_name(), rec.ground_scale);
                rec.fault = why;
                return;
            }
    }
    // Each spring's extension and force in each mode, from the mode's own signed displacements.
    double stiffness[3];
    spring_stiffness(stiffness);
    for (int r = 0; r < 2; ++r) {
        spring_extensions(sp.u[r], sp.spring_extension[r]);
        for (int k = 0; k < 3; ++k) sp.spring_force[r][k] = stiffness[k] * sp.spring_extension[r][k] + 0.0;  // no -0 for a zero spring
    }
    sp.rho12 = cqc_correlation(rec.omega[0], rec.damp[0], rec.omega[1], rec.damp[1]);
    for (int q = 0; q < 4; ++q) {
        double x[2];
        for (int r = 0; r < 2; ++r) x[r] = q < 2 ? sp.u[r][q] : q == 2 ? sp.drift[r] : sp.shear[r];
        sp.combined[0][q] = combine_srss(x);
        sp.combined[1][q] = combine_cqc(x, sp.rho12);
    }
    for (int k = 0; k < 3; ++k) {
        const double e[2] = {sp.spring_extension[0][k], sp.spring_extension[1][k]};
        const double f[2] = {sp.spring_force[0][k], sp.spring_force[1][k]};
        sp.combined_extension[0][k] = combine_srss(e);
        sp.combined_extension[1][k] = combine_cqc(e, sp.rho12);
        sp.combined_force[0][k] = combine_srss(f);
        sp.combined_force[1][k] = combine_cqc(f, sp.rho12);
    }
    // A scale, or a mode of tiny frequency, may carry a peak beyond double range (the squares
    // of the combinations first): the report would hold inf, which no result may.
    bool finite = true;
    for (int r = 0; r < 2; ++r) {
        for (const double x : {sp.A[r], sp.D[r], sp.u[r][0], sp.u[r][1], sp.drift[r], sp.shear[r]})
            finite &= std::isfinite(x);
        for (int k = 0; k < 3; ++k) finite &= std::isfinite(sp.spring_force[r][k]);
    }
    for (int c = 0; c < 2; ++c) {
        for (const double x : sp.combined[c]) finite &= std::isfinite(x);
        for (int k = 0; k < 3; ++k) finite &= std::isfinite(sp.combined_force[c][k]) && std::isfinite(sp.combined_extension[c][k]);
    }
    if (!finite) {
        std::snprintf(why, sizeof why, "the spectrum's peaks (in %s, scaled by %g) are beyond double range",
                      ground_unit_name(), rec.ground_scale);
        rec.fault = why;
        return;
    }
    spectrum_notes(scale);
}
