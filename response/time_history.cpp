// Damped free vibration of both masses by modal superposition, written step by step.
#include "response/response.h"

#include "response/close_modes.h"
#include "response/growth.h"

#include "frame/frame.h"
#include "ground/ground.h"
#include "modal/modal.h"

#include <chrono>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

// One writer per response file, fixed in size, so memory does not depend on the step count.
static ResponseWriter writers[3];
// Under a ground-motion record, forces.out: the three springs' forces and the base shear.
static ResponseWriter forces_writer;

// Free space on the file system of the current folder in bytes, or -1 when it cannot be told.
static double free_space_here() {
#ifdef _WIN32
    ULARGE_INTEGER avail;
    if (!GetDiskFreeSpaceExA(".", &avail, nullptr, nullptr)) return -1.0;
    return static_cast<double>(avail.QuadPart);
#else
    struct statvfs fs;
    if (statvfs(".", &fs) != 0) return -1.0;
    return static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
#endif
}

// A size for people: "517 MB", "5.1 GB".
static void size_text(char (&out)[32], double bytes) {
    if (bytes >= 1e10) std::snprintf(out, sizeof out, "%.0f GB", bytes / 1e9);
    else if (bytes >= 1e9) std::snprintf(out, sizeof out, "%.1f GB", bytes / 1e9);
    else if (bytes >= 1e7) std::snprintf(out, sizeof out, "%.0f MB", bytes / 1e6);
    else std::snprintf(out, sizeof out, "%.1f MB", bytes / 1e6);
}

// Bytes of the three response files. A line is the time field, two value fields and the
// separators; a value takes one byte more when negative, which a vibration is about half the
// time, so each line is counted with one minus sign. Lines end in CR LF on Windows.
static double response_bytes(std::int32_t steps, int time_decimals) {
    const int time_field = time_decimals + 6 > 12 ? time_decimals + 6 : 12;
#ifdef _WIN32
    const int line_end = 3;
#else
    const int line_end = 2;
#endif
    const int line = 1 + time_field + 4 + 10 + 4 + 10 + line_end + 1;
    // Under a record forces.out adds a line of four values, two of them counted negative.
    const int forces = rec.ground_file != nullptr ? 1 + time_field + 4 + 4 * 10 + 3 * 4 + line_end + 2 : 0;
    return (3.0 * line + forces) * static_cast<double>(steps);
}

// Progress of a long history on a terminal: one line on stderr, rewritten in place.
struct Progress {
    bool terminal = false;
    bool shown = false;
    int width = 0;  // characters of the line last shown
    std::chrono::steady_clock::time_point start;
};

// Columns of the terminal on stderr, 80 when it does not say. The line stays one column short
// of it: a line that fills or wraps the last column leaves rows that \r cannot rewrite.
static int terminal_columns() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    struct winsize size {};
    if (ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    return 80;
}

static void show_progress(Progress &p, std::int32_t s, std::int32_t steps) {
    if (!p.shown && std::chrono::steady_clock::now() - p.start < std::chrono::seconds(1)) return;
    p.shown = true;
    std::uint64_t bytes = 0;
    for (const ResponseWriter &w : writers) bytes += w.written + w.used;
    char size[32];
    size_text(size, static_cast<double>(bytes));
    char line[128];
    const int percent = static_cast<int>(100.0 * s / steps);
    const int room = terminal_columns() - 1;
    int width = std::snprintf(line, sizeof line, " pelmar_initial: writing the time history: %3d %%, %s written",
                              percent, size);
    // A narrow terminal gets the figures alone, cut if even they do not fit.
    if (width > room) width = std::snprintf(line, sizeof line, " writing: %3d %%, %s", percent, size);
    if (width > room) width = room > 0 ? room : 0;
    // Spaces over what a longer earlier line left.
    std::fprintf(stderr, "\r%.*s%*s", width, line, p.width > width ? p.width - width : 0, "");
    p.width = width;
    std::fflush(stderr);
}

// Each mode's closed form, set once per run by time_history and read at any t. Below critical
// damping: damped frequency wd, decay rate sigma, and their squares; at or above it the real
// roots s1 and s2; a rigid-body mode drifts. A and B are the constants of the mode's form, and
// a growing mode's factor beyond `limit` is kept apart as a power of two (growth.cpp).
struct FreeModes {
    double wd[2], sigma[2], sigma_sq[2], wd_sq[2], A[2], B[2];
    double s1[2], s2[2], two_mu[2], limit[2];
    bool aperiodic[2], drifts[2];
};
static FreeModes free_modes;
static CloseModes close_pair;  // nearly equal frequencies: the lines from the modes' difference

// The modal values x, x', x'' of the free vibration at t, each mode's scaled by 2^-n[r] where
// its factor would leave double range. Unless `whole`, a mode decayed to exactly zero (a stiff
// mode, most of a long record) is given as zeros without its sine and cosine: they would only
// give those zeros their signs, which show only where the other mode's term is zero too. True
// when a mode was so skipped.
static bool free_modal_at(double t, bool whole, double (&modal)[3][2], int (&n)[2]) {
    const FreeModes &m = free_modes;
    double(&x)[2] = modal[0], (&v)[2] = modal[1], (&acc)[2] = modal[2];
    bool skipped = false;
    n[0] = n[1] = 0;
    for (int r = 0; r < 2; ++r) {
        if (m.drifts[r]) {
            x[r] = m.A[r] + m.B[r] * t;
            v[r] = m.B[r];
            acc[r] = 0.0;
            continue;
        }
        if (m.aperiodic[r]) {
            const double E1 = exp_scaled(m.s1[r] * t, m.limit[r], n[r]), BE2 = m.B[r] * exp_at_scale(m.s2[r] * t, n[r]);
            const double g = m.two_mu[r] > 0.0 ? -std::expm1(-m.two_mu[r] * t) / m.two_mu[r] : t;
            x[r] = E1 * (m.A[r] + m.B[r] * g);
            v[r] = m.s1[r] * x[r] + BE2;
            acc[r] = m.s1[r] * v[r] + m.s2[r] * BE2;
            continue;
        }
        const double E = exp_scaled(-m.sigma[r] * t, m.limit[r], n[r]);
        if (E == 0.0 && !whole) {
            x[r] = v[r] = acc[r] = 0.0;
            skipped = true;
            continue;
        }
        const double C = std::cos(m.wd[r] * t);
        const double S = std::sin(m.wd[r] * t);
        x[r] = (m.A[r] * C + m.B[r] * S) * E;
        const double W = m.wd[r] * E * (-m.A[r] * S + m.B[r] * C);
        v[r] = -m.sigma[r] * x[r] + W;
        // Second derivative of x: each mode obeys x'' + 2 zeta omega x' + omega^2 x = 0.
        acc[r] = m.sigma_sq[r] * x[r] - 2.0 * m.sigma[r] * W - m.wd_sq[r] * x[r];
    }
    return skipped;
}

// Everything the run follows at t: the three files' lines for both masses, values[0..5] (file
// f, mass i at 2 f + i), and under a record values[6..] (shaken_values), with `forced` the
// forced modal values at t (null without a record). The same code writes the lines and finds
// the peaks between them, so a peak between lines is a peak of what the files hold. True when
// a decayed mode's skipped zero left a value at zero: the step is to be done again whole (a
// shaken run never skips: its recurrence cannot do a line again).
static bool values_at(double t, bool whole, const double (*forced)[3][2], double (&lines)[3][2],
                      double (&values)[tracked_max]) {
    double modal[3][2] = {};
    int n[2] = {0, 0};
    const bool skipped = !close_pair.active && free_modal_at(t, whole || forced != nullptr, modal, n);
    // The response to the ground's shaking joins the free vibration: into the modal values
    // themselves (the peaks of the modes and the base shear are of their sum), put back to
    // their own scale first; nearly equal frequencies write the masses' lines straight from
    // the modes' difference, so there the forced part is added to the lines.
    if (forced != nullptr && !close_pair.active) {
        for (int r = 0; r < 2; ++r)
            for (int k = 0; k < 3; ++k) modal[k][r] = (n[r] != 0 ? std::ldexp(modal[k][r], n[r]) : modal[k][r]) + (*forced)[k][r];
        n[0] = n[1] = 0;
    }
    // Back to the masses: x = P q, each mode's scale put back on the sum.
    if (close_pair.active) close_mode_lines(close_pair, t, lines);
    else superpose(rec.vector, modal, n, rec.mscale, lines);
    if (forced != nullptr && close_pair.active) {
        double more[3][2];
        const int unscaled[2] = {0, 0};
        superpose(rec.vector, *forced, unscaled, rec.mscale, more);
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 2; ++i) lines[k][i] += more[k][i];
    }
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 2; ++i) values[2 * f + i] = lines[f][i];
    if (forced != nullptr) {
        double shaken[shaken_count];
        shaken_values(close_pair.active ? (*forced)[0] : modal[0], shaken);
        for (int k = 0; k < shaken_count; ++k) values[6 + k] = shaken[k];
    }
    return skipped && (lines[0][0] == 0.0 || lines[0][1] == 0.0 || lines[1][0] == 0.0 || lines[1][1] == 0.0 ||
                       lines[2][0] == 0.0 || lines[2][1] == 0.0);
}

Peak *tracked_peak(int i) { return i < 6 ? &rec.peak[i / 2][i % 2] : shaken_peak(i - 6); }

// The peaks between lines. A crest of a value lies between the lines on either side of a line
// that is a crest of the lines, |y1| >= |y0| and |y1| >= |y2| (or at the record's ends). The
// parabola through the three estimates the crest's height: for a step of at most 1/32 of the
// fastest mode's period it is off by less than (w h)^4 / 8 = 2e-4 of it, so the few crests of
// highest estimate hold the largest, and each is then found exactly (largest_between) from the
// forced state at its window's first line, kept as the lines pass. Memory stays fixed.
constexpr int candidates_kept = 3;
struct Candidate {
    double estimate = -1.0;
    std::int32_t line = 0;  // the crest's line; its window is the lines on either side
    ForcedState start;      // the forced state at the window's first line
};
struct Tracking {
    int count = 0;
    double before[tracked_max], last[tracked_max];  // |value| two lines back and one line back
    ForcedState states[3];                         // the forced state of the last three lines
    Candidate kept[tracked_max][candidates_kept];
    Peak *peak[tracked_max];                       // tracked_peak(i), looked up once per run
};

static void consider(Tracking &tr, int i, std::int32_t line, double y0, double y1, double y2, bool ends) {
    if (!(y1 >= y0 && y1 >= y2)) return;  // not a crest of the lines (or a nan)
    const double bend = 2.0 * y1 - y0 - y2;
    const double estimate = !ends && bend > 0.0 ? y1 + (y2 - y0) * (y2 - y0) / (8.0 * bend) : y1;
    Candidate *lowest = &tr.kept[i][0];
    for (Candidate &c : tr.kept[i])
        if (c.estimate < lowest->estimate) lowest = &c;
    if (!(estimate > lowest->estimate)) return;
    const std::int32_t start = line > 0 ? line - 1 : 0;
    *lowest = Candidate{estimate, line, tr.states[start % 3]};
}

static void track_line(Tracking &tr, std::int32_t s, const double (&values)[tracked_max], const ForcedState &state) {
    tr.states[s % 3] = state;
    for (int i = 0; i < tr.count; ++i) {
        const double y = std::fabs(values[i]);
        peak_take(*tr.peak[i], values[i], s);
        if (s >= 1) consider(tr, i, s - 1, s >= 2 ? tr.before[i] : -1.0, tr.last[i], y, s < 2);
        tr.before[i] = tr.last[i];
        tr.last[i] = y;
    }
}

// What largest_between looks at: value `i` at t, the forced part stepped from `start`.
struct Probe {
    int i;
    ForcedState start;
    bool shaken;
};
static double probe_value(double t, const void *context) {
    const Probe &p = *static_cast<const Probe *>(context);
    double forced[3][2] = {}, lines[3][2], values[tracked_max];
    if (p.shaken) forced_at(p.start, t, forced);
    values_at(t, true, p.shaken ? &forced : nullptr, lines, values);
    return values[p.i];
}

// A crest found between lines counts only where it tops what is already held by more than the
// rounding of its evaluation (the closed form at a large t, a sum of modes: a few ulps): a
// release from rest whose largest value is at t = 0 keeps that line. 64 ulps is 1.4e-14: no
// printed digit moves. Equal crests (an undamped motion) keep the one around the largest line,
// which need not be the first: the forced recurrence lets later crests drift some 50 ulps.
constexpr double crest_rounding = 64.0 * DBL_EPSILON;

static void track_end(Tracking &tr) {
    const std::int32_t last = rec.steps - 1;
    // The parabola's error, as a share of the crest: (w h)^4 / 8 for the fastest mode, 2e-4 at
    // 1/32 of its period; four times that, and never less than 1e-6 nor more than the whole.
    const double wh = rec.omega[1] * rec.dt;
    const double estimate_error = std::fmin(1.0, std::fmax(1e-6, wh * wh * wh * wh / 2.0));
    const bool shaken = tr.count > 6;
    // A growing value at the last line is a crest of the lines too: the record ends there.
    if (last >= 1)
        for (int i = 0; i < tr.count; ++i) consider(tr, i, last, tr.before[i], tr.last[i], -1.0, true);
    for (int i = 0; i < tr.count; ++i) {
        Peak &p = *tracked_peak(i);
        p.exact = p.max_abs;
        p.time = static_cast<double>(p.line) * rec.dt;
        if (p.max_abs < 0.0) continue;
        // The window of the largest line first, then the other crests kept.
        Candidate around_peak;
        around_peak.line = p.line;
        for (const Candidate &c : tr.kept[i])
            if (c.line == p.line) around_peak = c;
        const bool peak_window_kept = around_peak.estimate >= 0.0 || !shaken;
        for (int k = -1; k < candidates_kept; ++k) {
            const Candidate &c = k < 0 ? around_peak : tr.kept[i][k];
            if (k < 0 ? !peak_window_kept : c.estimate < 0.0 || c.line == p.line) continue;
            // A crest whose estimate falls short of the peak held by more than the estimate's
            // own error cannot top it.
            if (k >= 0 && c.estimate * (1.0 + estimate_error) < p.exact) continue;
            const Probe probe{i, c.start, shaken};
            const double a = static_cast<double>(c.line > 0 ? c.line - 1 : 0) * rec.dt;
            const double b = static_cast<double>(c.line < last ? c.line + 1 : last) * rec.dt;
            double at = 0.0;
            const double found = largest_between(probe_value, &probe, a, b, at);
            if (found > p.exact * (1.0 + crest_rounding) && found <= DBL_MAX) p.exact = found, p.time = at;
        }
    }
}

void time_history() {
    // 1. The grid is the time grid's (rec.dt, rec.steps); under a ground-motion record the
    // forced response starts from rest at t = 0.
    const bool shaken = rec.ground_file != nullptr;
    const bool rigid = rec.omega[0] == 0.0, asked = rec.duration > 0.0;
    const std::int32_t steps = rec.steps;
    if (shaken) forced_start();
    if (rigid)
        note("mode 1 is a rigid-body motion (zero frequency): it drifts at its initial modal velocity, undamped%s",
             asked ? "" : ", and the record spans twelve periods of mode 2");

    // A long record is announced, and refused when the disk cannot hold it: better now, with
    // the earlier files intact, than after filling the disk.
    if (steps > 1000000) {
        const double bytes = response_bytes(steps, rec.time_decimals);
        char size[32];
        size_text(size, bytes);
        note("the time history has %ld steps; the three response files take about %s", static_cast<long>(steps),
             size);
        const double free_bytes = free_space_here();
        if (free_bytes >= 0.0 && free_bytes < bytes) {
            char room[32];
            size_text(room, free_bytes);
            std::fprintf(stderr, "pelmar_initial: the response files need about %s but only %s is free "
                                 "here; nothing was written and the earlier results are kept\n", size, room);
            abandon_output_files();
            rec.output_abandoned = true;
            return;
        }
    }

    // 2-5. Each mass-normalised mode is a unit-mass oscillator with its own damping. Because
    // P^T M P = I, the modal initial state is exactly P^T M di and P^T M vi (modal_coordinate).
    // Below critical damping: damped frequency wd, decay rate sigma, and their squares.
    FreeModes &m = free_modes;
    m = FreeModes{};
    double(&wd)[2] = m.wd, (&sigma)[2] = m.sigma, (&sigma_sq)[2] = m.sigma_sq, (&wd_sq)[2] = m.wd_sq;
    double(&A)[2] = m.A, (&B)[2] = m.B;
    // A mode damped at or above critical does not oscillate: x = c1 e^(s1 t) + c2 e^(s2 t) with
    // the real roots s1 = -sigma + mu (slow) and s2 = -sigma - mu (fast), mu = omega sqrt(zeta^2 - 1).
    // Written as x = e^(s1 t) (A + B g(t)), B = V - s1 A, g = (1 - e^(-2 mu t)) / (2 mu): both
    // exponentials decay, so nothing overflows at zeta = 20, and g comes from expm1, so near
    // zeta = 1, where c1 and c2 grow without bound and cancel, nothing is lost. At zeta = 1,
    // g = t: the critically damped (A + B t) e^(-omega t). A ratio at or below -1 (a mode fed
    // energy faster than critical) has two positive roots; the same form holds with s1 the
    // larger, s1 = omega (|zeta| + root), s2 = omega / (|zeta| + root).
    // A rigid-body mode (omega = 0) drifts: q = A + V t, undamped whatever ratio was typed,
    // since modal damping 2 zeta omega vanishes with omega. Its V is kept in B.
    bool(&aperiodic)[2] = m.aperiodic, (&drifts)[2] = m.drifts;
    double(&s1)[2] = m.s1, (&s2)[2] = m.s2, (&two_mu)[2] = m.two_mu, (&limit)[2] = m.limit;
    for (int r = 0; r < 2; ++r) {
        A[r] = modal_coordinate(r, rec.di);
        const double V = modal_coordinate(r, rec.vi);
        rec.q0[r] = A[r];
        rec.qdot0[r] = V;
        drifts[r] = rec.omega[r] == 0.0;
        aperiodic[r] = rec.physical && std::fabs(rec.damp[r]) >= 1.0;
        if (drifts[r]) {
            B[r] = V;
        } else if (aperiodic[r]) {
            const double zeta = std::fabs(rec.damp[r]), w = rec.omega[r];
            const double root = std::sqrt(zeta - 1.0) * std::sqrt(zeta + 1.0);  // sqrt(zeta^2 - 1), no cancellation
            // -sigma + mu and -sigma - mu without subtracting nearly equal numbers.
            s1[r] = rec.damp[r] > 0.0 ? -w / (zeta + root) : w * (zeta + root);
            s2[r] = rec.damp[r] > 0.0 ? -w * (zeta + root) : w / (zeta + root);
            two_mu[r] = 2.0 * w * root;
            B[r] = V - s1[r] * A[r];
        } else {
            wd[r] = rec.omega[r] * std::sqrt(1.0 - std::pow(rec.damp[r], 2.0));
            sigma[r] = rec.damp[r] * rec.omega[r];
            sigma_sq[r] = std::pow(sigma[r], 2.0);
            wd_sq[r] = std::pow(wd[r], 2.0);
            B[r] = (sigma[r] * A[r] + V) / wd[r];
        }
        limit[r] = growth_limit(aperiodic[r] ? std::fmax(std::fabs(s1[r]), std::fabs(s2[r])) : 2.0 * rec.omega[r]);
    }

    for (int f = 0; f < 3; ++f) writer_open(writers[f], rec.pFile[f + 1], rec.time_decimals);
    if (shaken) writer_open(forces_writer, rec.pFile[5], rec.time_decimals);
    Progress progress;
#ifdef _WIN32
    progress.terminal = _isatty(_fileno(stderr)) != 0;
#else
    progress.terminal = isatty(fileno(stderr)) != 0;
#endif
    progress.start = std::chrono::steady_clock::now();

    // 6. Each step in closed form at t = s dt: no running sum, so no drift over long records.
    bool whole = false;  // this step again, every mode evaluated in full (see values_at)
    close_modes(close_pair);
    Tracking track;
    track.count = shaken ? 6 + shaken_count : 6;
    for (int i = 0; i < track.count; ++i) *(track.peak[i] = tracked_peak(i)) = Peak{};
    for (std::int32_t s = 0; s < steps; ++s) {
        const double t = static_cast<double>(s) * rec.dt;
        double forced[3][2] = {}, lines[3][2], values[tracked_max];
        const ForcedState state = shaken ? forced_state() : ForcedState{};
        if (shaken) forced_now(forced);
        if (values_at(t, whole, shaken ? &forced : nullptr, lines, values)) {
            whole = true;  // a decayed mode's zero left a zero value: this step again, whole
            --s;
            continue;
        }
        whole = false;
        // A growing mode (negative damping) may take a value itself beyond double range: the
        // files would then hold inf, which no result may. The record stops there and the run
        // writes nothing.
        bool finite = true;
        for (int f = 0; f < 3; ++f)
            for (int i = 0; i < 2; ++i) finite &= std::fabs(lines[f][i]) <= DBL_MAX;  // false for inf and nan
        if (!finite) {
            // Only a mode fed energy grows; without one it is the ground's push (too large a
            // record), or the state itself, of the masses or of the modal coordinates (which
            // carry the square roots of the masses).
            static char why[224];
            if (rec.damp[0] < 0.0 || rec.damp[1] < 0.0)
                std::snprintf(why, sizeof why, "the response grows beyond double range at t = %.6g sec (a negative "
                                               "damping ratio), so its history cannot be written", t);
            else if (shaken)
                std::snprintf(why, sizeof why, "the response grows beyond double range at t = %.6g sec (the ground "
                                               "acceleration is too large), so its history cannot be written", t);
            else
                std::snprintf(why, sizeof why, "the response, or a modal coordinate (a displacement times the square "
                                               "root of a mass), leaves double range at t = %.6g sec, so its history "
                                               "cannot be written", t);
            rec.fault = why;
            break;
        }
        track_line(track, s, values, state);
        writer_step(writers, t, lines);
        if (shaken) {
            const double forces[4] = {values[6 + 5], values[6 + 6], values[6 + 7], values[6]};
            writer_line4(forces_writer, t, forces);
            forced_advance();
        }
        // The clock is read once per 65536 steps, and only when someone may be watching.
        if ((s & 0xffff) == 0xffff && progress.terminal) show_progress(progress, s, steps);
    }
    if (rec.fault == nullptr) track_end(track);
    if (progress.shown) {
        std::fprintf(stderr, "\r%*s\r", progress.width, "");
        std::fflush(stderr);
    }

    for (int f = 0; f < 3; ++f) {
        writer_flush(writers[f]);
        if (writers[f].error != 0) note_write_error(f + 1, writers[f].error);
    }
    if (shaken) {
        writer_flush(forces_writer);
        if (forces_writer.error != 0) note_write_error(5, forces_writer.error);
    }
}
