// The analysis record that every stage shares, and the driver's services around it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "output/output.h"

// The largest |value| of one response: of the lines written (max_abs, and the first line
// holding it; its time is line times the step) and of the exact solution between the lines too
// (exact, at `time`), which the grid misses by up to 1 - cos(pi/32) = 0.5 % at the default step.
// max_abs and exact stay -1 while no number was taken. Every peak the run reports, of the
// response files, the base shear, the springs and the modes, is followed by this one tracker.
struct Peak {
    double max_abs = -1.0;
    std::int32_t line = 0;
    double exact = -1.0;
    double time = 0.0;
};
// Takes |value| at `line` when it is larger than every earlier one: the first of equal peaks
// keeps its line, and a nan never counts (no comparison with it is true).
inline void peak_take(Peak &p, double value, std::int32_t line) {
    const double size = std::fabs(value);
    if (size > p.max_abs) {
        p.max_abs = size;
        p.line = line;
    }
}

// What chose the record's length, decided once by the time grid and read by every writer.
enum class TimedBy { lower_mode, higher_mode, duration_option, ground_record };

// Everything one stage hands to another, and the state of the four output files. Stages take
// no arguments and return nothing: each reads what the earlier stages left here and writes its
// own results back. Matrices are 2x2, row-major, [row][column]; index 0 and 1 stand for mass
// (or mode) 1 and 2.
//
// A few pieces of run state live beside the stage or service that alone uses them, not here:
// the dialogue's input buffer and its place in the thirteen answers (input/data_input.cpp),
// the three 128 KiB response buffers (response/time_history.cpp), the temporaries' states and
// names (output/), the terminal settings saved during the final key wait (frame/key_wait.cpp)
// and a ground-motion record with what the run found under it (ground/).
struct AnalysisRecord {
    // Run-wide constants and settings. pi and tpi exist before main's first statement.
    double pi = std::atan2(0.0, -1.0);
    double tpi = 2.0 * pi;  // rad/sec divided by tpi gives Hz
    std::int32_t n = 0;       // degrees of freedom, set to 2 by the driver
    std::int32_t iunit = 0;   // 1 = English units, 2 = metric (0 before the answer)
    double mscale = 1.0;      // 386 in English units: lbm -> lbf sec^2/in, in/sec^2 -> G

    // Unit labels shown in prompts and in the closing summary.
    char mu[10] = {};
    char vu[10] = {};
    char du[10] = {};
    char au[10] = {};

    // Model: symmetric mass (lbf sec^2/in or kg) and stiffness (lbf/in or N/m) matrices,
    // modal damping ratios and the initial state of both masses.
    double m[2][2] = {};
    double k[2][2] = {};
    double damp[2] = {};
    double vi[2] = {};
    double di[2] = {};
    // Set by the dialogue when all thirteen answers were numbers. Without them there is no
    // model: the run ends there, and the earlier files are kept.
    bool answers_complete = false;

    // Eigen-solution: a*lambda^2 + b*lambda + c = det(K - lambda M), its roots, the circular
    // frequencies and the mode shapes (mass-normalised once the mode stage has run).
    double a = 0, b = 0, c = 0;
    double ev1 = 0, ev2 = 0;
    double omega[2] = {};
    double a11 = 0, a12 = 0;
    double shape[2][2] = {};  // the raw mode shapes as printed, kept for the summaries
    double vector[2][2] = {};
    double vectorT[2][2] = {};
    double temp[2][2] = {};
    double QTMQ[2][2] = {};
    double scale1 = 0, scale2 = 0;
    double part1 = 0, part2 = 0;  // participation factors, then effective modal masses
    double gamma[2] = {};         // the participation factors, kept for the run summary
    // The same eigen-solution by the backward-stable method (Cholesky factor of M, one plane
    // rotation): the eigenvalues in ascending order and the mode shapes in the layout of the
    // raw modes above (second component 1, or (1, 0) for a mode that leaves mass 2 at rest).
    // For a physical model each printed eigenvalue and mode is the closed-form one where the
    // two agree, this one elsewhere.
    // phi_scale[r] times column r of phi is the mode with unit modal mass.
    double lambda[2] = {};
    double phi[2][2] = {};
    double phi_scale[2] = {};
    // Column r of phi_unit is the unit-mass mode itself, signed as phi shows it (mass 2 positive,
    // or mass 1 for a mode shown as (1, 0)), each component rounded once. phi times phi_scale
    // gives the same but for a component that phi cannot carry: mass 2's motion in a mode shown
    // as (1, 0) (masses far apart in size, weakly coupled: tiny, yet times the heavy mass it
    // carries a share of the modal state), or a ratio below the normal doubles, whose digits
    // are lost.
    double phi_unit[2][2] = {};
    // A component of a unit-mass mode that is not zero but lies below the normal doubles
    // (masses and springs too far apart in size): its digits are lost, and with them the
    // coupling it carries. The model check refuses such a model.
    bool mode_underflows = false;
    // lambda[1] - lambda[0] to its own full precision (from the rotation's gap, not the
    // difference of the two), 0 where the data do not tell the two apart: the beat of nearly
    // equal frequencies is written from it.
    double lambda_split = 0;
    // Set by the model check: M positive definite, K positive semi-definite and not zero,
    // every answer and both eigenvalues finite. Only such a model gets the stable solution
    // where the closed form misses, and only such a model goes on past its eigenvalues.
    bool physical = false;
    // Why this model gives no results, in engineering terms, or nullptr: set by the model
    // check, or by the time history when its step count cannot be held or its response leaves
    // double range. The run then ends with exit status 4 and writes no file.
    const char *fault = nullptr;

    // Time grid of the response: step, duration, number of steps, and the digits after the
    // point that the time column needs to tell every step from the next.
    double dt = 0;
    double dur = 0;
    double duration = 0;  // the record's length asked for with --duration; 0: twelve periods of mode 1
    double step = 0;      // the time step asked for with --step; 0: 1/32 of the period of mode 2
    // Ground shaking asked for on the command line (ground/): the record's file as typed, the
    // unit of its values (an index of the unit table, -1 while none is given) and a factor on them.
    const char *ground_file = nullptr;
    int ground_unit = -1;
    double ground_scale = 1.0;
    // The design spectrum asked for with --spectrum (ground/spectrum.cpp), as typed; nullptr: none.
    const char *spectrum_file = nullptr;
    // The damping ratio the spectrum was made for (--spectrum-damping); -1: not known. Design
    // spectra are mostly for 5 %; a mode damped otherwise responds more or less than it says.
    double spectrum_damping = -1.0;
    // A spectrum run (--response-spectrum[=PERIODS]): the record's response spectrum, no model and
    // no dialogue. The periods as typed ("" for the default set), nullptr for any other run; the
    // damping ratios of --damping=LIST as typed, nullptr for the default pair.
    const char *spectrum_run = nullptr;
    const char *spectrum_dampings = nullptr;
    std::int32_t steps = 0;
    TimedBy timed_by = TimedBy::lower_mode;
    int time_decimals = 5;
    // Largest |value| written to each response file (displacement, velocity, acceleration)
    // for each mass, and the first step where it occurs.
    Peak peak[3][2] = {};
    // The modal initial state, q(0) = P^T M x(0) and q'(0) = P^T M x'(0), mode by mode.
    double q0[2] = {};
    double qdot0[2] = {};
    // The response files would not fit on the disk: the run stopped before writing them and
    // its temporaries are gone, the earlier files untouched.
    bool output_abandoned = false;

    // Loop counters of the dialogue, which sets each to 0 before its loop. The 2x2 kernels and
    // the time history count with local variables instead; kk is the record's inner-product
    // counter, but the product kernel keeps its own, so no loop uses it.
    std::int32_t i = 0, j = 0, kk = 0;

    // What the run said on stderr besides its results (overdamped, growing, rigid body, a long
    // record, a fourteenth answer), kept so that the report and pelmar.json say it too. Fixed in
    // size like every other field: a run has at most one note per cause.
    char notes[8][320] = {};
    int note_count = 0;
    // --json: a fifth file, pelmar.json, joins the set (slot 4), with the run's results for scripts.
    bool json = false;

    // Output: report, displacement, velocity and acceleration files, in that order. The streams
    // write to temporaries (output/); only a run whose four files are complete puts them in
    // place of the earlier ones, so a run that stops early leaves the earlier results as they were.
    // With --json, slot 4 holds the JSON summary; under a ground-motion record slot 5 holds the
    // springs' forces and the base shear (forces.out); each is replaced with the other four.
    char filename[6][260] = {};
    std::FILE *pFile[6] = {};
    // errno of the first failed write to each file, by slot (0 while none failed): a full disk
    // is reported when the files are closed, not lost.
    int write_error[6] = {};
};

// The one instance, with static lifetime.
extern AnalysisRecord rec;

// Formatted write to the console or to one of the output files. A failed write to an output
// file is remembered (its errno) so that a full disk is reported at the end, not lost.
void emit(std::FILE *f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The same text to the console first, then to the report file.
void both(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The text to the report file only.
void report(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// `text` as a message quotes it: a control byte (a newline that would split the message, an
// escape sequence that would erase the line) shown as \x0a and the like, never sent raw.
std::string shown(const char *text);

// A note to stderr ("pelmar_initial: " and the text, one line), kept in rec.notes as well.
void note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Remembers a failure of output slot `slot` unless an earlier one is already remembered.
void note_write_error(int slot, int err);

// The command line (frame/command_line.cpp): answers --help and --version, takes the answers
// file as standard input, moves to the output folder and notes the duration asked for.
// Returns the exit status of a run that ends here (0 after --help or --version, 2 for a
// wrong argument or an answers file that cannot be read, 1 for an output folder that cannot be
// entered), -1 when the run goes on.
int answer_arguments(int argc, char **argv);
// Flushes the console; false after one stderr line if any write to it failed, a closed pipe
// included (SIGPIPE is ignored from the first flush, or from the opening of the files, on).
bool console_written();
// The output files, the ending signals and the key wait are declared in output/output.h.

// A study (--study=FILE, study/): many models and records in one run, one result line per row
// of a table. The command line's other settings are every row's defaults; a row's own cells
// (record, duration, ...) override them for that row only.
struct StudyOptions {
    const char *file = nullptr;     // the table as typed; nullptr: a single run
    std::string table;              // the table's name, absolute, for after the move to the output folder
    std::string table_folder;       // its folder: a record or spectrum a row names is found from there
    std::string start_folder;       // the folder the run started in: the command line's names are found from there
    long shard = 1, shards = 1;     // --shard=K/N: rows K, K + N, K + 2N, ...
    bool row_files = false;         // --study-files: each row's own full set of files in row-N/
    const char *qualifier = nullptr;  // the command line's first --ground-units or --ground-scale
};
extern StudyOptions study_options;
// A row's own setting, as the command line's --NAME=VALUE would take it (same checks, same
// message on stderr): 0, or the exit status a single run given it would have.
int row_option(const char *name, const char *value);
// The checks the command line makes of its settings together (a unit with nothing to act on, a
// step count beyond 32 bits), for a row's settings: 0, or the exit status.
int row_settings_refused(const char *qualifier);
