// The response: the time grid, the damped free and forced motion, spectrum peaks, the line writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "frame/frame.h"

// The time grid (response/time_grid.cpp): rec.dt, rec.dur, rec.steps, rec.timed_by and the
// time column's decimals, and under a record ground.parts; or rec.fault when the lines cannot
// be counted (a 32-bit count) or a step asked for does not divide the record's interval.
void time_grid();
// The one rule for "a whole number of steps within rounding": true, with `whole` that number,
// when `quotient` lies within 4 ulps of it.
bool whole_within_rounding(long double quotient, long double &whole);

// The largest |f(t)| for t in [a, b] and, in `at`, where it occurs (response/peak_search.cpp):
// for a smooth response between printed lines, with one crest of |f| in [a, b] (two steps of a
// grid that samples each mode at least four times a period), found to double precision. -1
// when f gives no number there.
double largest_between(double (*f)(double t, const void *context), const void *context, double a, double b,
                       double &at);

// The analysis once the answers are in (response/analysis.cpp): the echo of M and K, the modes,
// a design spectrum's peaks, the time grid and the response, in that order; false where a stage
// left rec.fault set, the stages after it not run.
bool analyse_model();

// Damped motion of both masses by modal superposition on the time grid, one line per step to
// the displacement, velocity and acceleration files (pFile[1..3]), with their peaks in rec.peak.
void time_history();
// The values the time history follows (values_at in response/time_history.cpp): the three
// files' two masses, and under a record the shaken values; tracked_peak(i) is the tracker of i.
inline constexpr int tracked_max = 6 + 11;
Peak *tracked_peak(int i);

// The three springs of K (response/springs.cpp): [0] mass 1 to the ground, k11 + k12; [1]
// between the masses, -k12; [2] mass 2 to the ground, k22 + k12. A shear frame's storey shears
// are the forces of the first two, its storey drifts their extensions (u1 and u2 - u1).
void spring_stiffness(double (&k)[3]);
void spring_extensions(const double (&u)[2], double (&e)[3]);
inline constexpr const char *spring_names[3] = {"mass 1 to ground", "between the masses", "mass 2 to ground"};

// The forced response to a ground-motion record (response/forced.cpp), line by line in order
// from t = 0: forced_start sets each mode at rest for the grid's step; forced_now gives each
// mode's q, q' and its share of the total acceleration q'' + Gamma ug at the current line
// ([0], [1], [2] by mode), and forced_advance steps every mode exactly to the next line.
// forced_state keeps the current line's state, from which forced_at gives the same values at
// any later t, between lines too (the exact step over the part of a step, the load
// interpolated): what the peaks between lines are found with.
struct ForcedState {
    double q[2] = {0, 0}, v[2] = {0, 0};
    std::int32_t line = 0;
};
void forced_start();
void forced_now(double (&forced)[3][2]);
void forced_advance();
ForcedState forced_state();
void forced_at(const ForcedState &from, double t, double (&forced)[3][2]);
// What the peaks of a shaken run follow, from the modal coordinates q: [0] the base shear,
// [1..2] q of each mode, [3..4] each mode's base shear Gamma w^2 q, [5..7] the springs' forces,
// [8..10] their extensions; shaken_peak(i) is the tracker of value i.
inline constexpr int shaken_count = 11;
void shaken_values(const double (&q)[2], double (&out)[shaken_count]);
// Under a record: the largest |base shear| {1}^T K u and, per mode, |q| and |Gamma w^2 q| (the
// modal base shear M* w^2 D, with q = Gamma D).
// Also the largest force and extension of each spring.
struct ShakenPeaks {
    Peak shear;
    Peak q[2];
    Peak modal_shear[2];
    Peak spring_force[3], spring_extension[3];
};
extern ShakenPeaks shaken_peaks;
Peak *shaken_peak(int i);
// The peak deformation D = q / Gamma of the single oscillator mode r stands for (Gamma != 0), from q's exact peak.
double modal_deformation(int r);

// Peaks from a design spectrum (response/spectrum_peaks.cpp), once the modes are known: each
// mode's period, A in the run's base acceleration unit (in/sec^2 or m/sec^2), D = A / w^2, the
// masses' peaks Gamma phi D (signed), the drift u2 - u1 and the base shear M* A; the CQC
// correlation, and [0] SRSS, [1] CQC of both displacements, the drift and the base shear. Sets
// rec.fault (a usage fault) for a period the table does not cover or a rigid-body mode.
// Per mode and combined, each spring's extension and force, the combinations taken from the
// modal values of the spring itself (a drift from differences of combined displacements would
// lose the modes' signs).
struct SpectrumPeaks {
    double T[2], A[2], D[2], u[2][2], drift[2], shear[2];
    double rho12 = 0;
    double combined[2][4];
    double spring_extension[2][3], spring_force[2][3];           // [mode][spring]
    double combined_extension[2][3], combined_force[2][3];       // [rule][spring]
};
extern SpectrumPeaks spectrum_peaks;
void spectrum_response();
// Der Kiureghian's correlation of two modes' peak responses under a broad-band excitation, for
// the CQC rule: 1 for equal frequencies, falling as they part, the faster the lighter the damping.
double cqc_correlation(double omega_i, double zeta_i, double omega_n, double zeta_n);

// One response-file line: time, mass 1, mass 2. The line is defined by the printf format
// below; format_response_line writes exactly the bytes snprintf would, for every double.
inline constexpr const char *response_line_format = " %12.5e  \t %10.4e \t  %10.4e \n";

// Longest line the format can produce (a 3-digit exponent, a sign, padding): ample room.
inline constexpr std::size_t response_line_max = 64;

// Writes the line for (t, x1, x2) at out, which must have response_line_max bytes free.
// Returns the end of the line (no NUL is written).
char *format_response_line(char *out, double t, double x1, double x2);
// The same line in two pieces: the time field with its separators (" %12.5e  \t "), and the
// two values with the line end ("%10.4e \t  %10.4e \n"). A step formats its time once.
char *format_response_time(char *out, double t);
// The time field with `decimals` digits after the point (" %12.*e  \t "), for a record whose
// steps five decimals cannot tell apart; 5 gives the line above.
char *format_response_time(char *out, double t, int decimals);
// The fewest decimals, 5 or more, with which every time s dt, s = 0 .. steps-1, prints
// differently from the next: 5 unless six significant digits would repeat a time.
int response_time_decimals(double dt, std::int32_t steps);
// The line format with the time's decimals as an argument (" %12.*e ..."), for fprintf.
inline constexpr const char *response_line_format_wide = " %12.*e  \t %10.4e \t  %10.4e \n";
char *format_response_values(char *out, double x1, double x2);

// Buffered writer for one response file: lines are gathered in a large buffer and handed to
// the stream in big blocks. The first failing write is remembered with its errno.
// The buffer is fixed in size, so memory does not grow with the number of steps.
struct ResponseWriter {
    static constexpr std::size_t capacity = 1 << 17;
    std::FILE *stream = nullptr;
    std::size_t used = 0;
    int error = 0;  // errno of the first failed write, 0 while all is well
    int time_decimals = 5;       // digits after the point in the time field
    std::uint64_t written = 0;   // bytes handed to the stream so far
    char buf[capacity];
};
// Starts a file with a time field of `time_decimals` decimals (see response_time_decimals); a
// null stream writes nothing (a study's row keeps the peaks, not the lines).
void writer_open(ResponseWriter &w, std::FILE *stream, int time_decimals = 5);
// One step: the line for time t to each of the three writers, values[f] going to writer f,
// the time with the decimals of the first writer.
void writer_step(ResponseWriter (&w)[3], double t, const double (&values)[3][2]);
void writer_flush(ResponseWriter &w);  // hands what is gathered to the stream
// One line of four values for time t, in the files' time and value formats (the values
// separated as the two of a history line are): the springs' forces and the base shear.
void writer_line4(ResponseWriter &w, double t, const double (&values)[4]);
