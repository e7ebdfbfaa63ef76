// The excitation: a ground acceleration record or a design spectrum, their units, the exact modal step.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Units of a ground acceleration (ground/units.cpp). A record's unit is never guessed: it is
// given with --ground-units (or stated by the file's own header) and kept as an index of the
// unit table in rec.ground_unit, -1 while none was given.
bool ground_unit_parse(const char *text);  // sets rec.ground_unit; false for a unit not in the table
const char *ground_unit_name();            // "g", "m/s2", ...; "" while no unit is given
// The multiplier from the unit given to the run's acceleration unit, in/sec^2 in English runs
// and m/sec^2 in metric ones (rec.iunit, known once the dialogue has run); 0 while no unit is given.
double ground_unit_factor();
// The unit given in g as the run counts g (386 in/sec^2 or 9.80665 m/sec^2), for the checks of a
// plausible size; known, like the factor, once the dialogue has run.
double ground_unit_in_g();
// The choices, as the usage errors list them.
inline constexpr const char *ground_unit_choices = "g, m/s2, cm/s2, in/s2, ft/s2";
// Index of the unit g, which AT2 files state.
inline constexpr int ground_unit_g = 0;

// The record as read and checked, and what the run found under it. Like the response writers,
// this state lives beside the stages that alone use it (ground/), not in the analysis record.
struct GroundRecord {
    std::vector<double> accel;  // the samples, in the file's unit, unscaled
    double step = 0;            // sample interval, sec
    double first_time = 0;      // time of the first sample in the file: the run's t = 0
    std::int32_t leading_zeros = 0;  // zeros put before a file that starts a whole number of steps after 0
    bool at2 = false;           // a PEER NGA .AT2 file (values in g)
    double pga = 0;             // largest |sample| times the scale, in the file's unit
    std::int32_t pga_sample = 0;
    // Lines of the time grid per sample interval (the step is step / parts), set by the grid.
    std::int32_t parts = 1;
};
extern GroundRecord ground;

// Samples as the file gives them, without the zeros put before it.
inline long ground_samples() { return static_cast<long>(ground.accel.size()) - ground.leading_zeros; }
// The peak ground acceleration (scale included) in the run's acceleration unit, G or m/sec^2 as
// accel.out writes accelerations, and in g (the run's own g: 386 in/sec^2 or 9.80665 m/sec^2).
double ground_pga_in_run_unit();
double ground_pga_in_g();

// Reading (ground/record_file.cpp). The file is opened while the command line is read, before
// the run moves to its output folder, so that a relative name means what the user typed;
// it is read and checked as the run's first step, before anything is asked or created. A
// fault gives one stderr line naming the file (and the line) and false: the run ends with
// exit status 2.
void ground_motion_open();
bool ground_motion_read();
// The peak ground acceleration of the record read, under rec.ground_scale: a study reads a record
// once and scales it row by row. False after the refusal's stderr line when the scale takes a
// sample beyond double range.
bool ground_peak();

// What the record and the spectrum share in reading (ground/record_file.cpp): a file opened with
// the command line and read a block at a time, a line handed out at a time, so that reading
// takes the same small memory whatever the file holds (/dev/zero is refused at its first block,
// as is any file with a zero byte: not text). CR LF is read as LF; a line longer than 64 KiB is
// refused. two_numbers cuts a line at its # comment and reads two numbers from it (1, with
// `place` the power of ten of the first number's last digit; 0 for a blank or comment line;
// -1 for anything else). input_refused writes the one stderr line that refuses a file, naming
// it and, when `line` > 0, the line (always false).
struct InputFile {
    const char *name = nullptr;
    std::FILE *stream = nullptr;
    int error = 0;
};
struct LineReader {
    InputFile *file = nullptr;
    const char *what = "";  // said before the system's reason when the file cannot be read
    std::vector<char> buffer;
    std::size_t at = 0, end = 0;  // the bytes read and not yet handed out
    bool at_end = false, first_block = true;
    long line = 0;                     // the number of the line last handed out
    double file_bytes = -1;            // a regular file's size, else -1
    double first_bytes = 0, first_lines = 0;  // the first block's size and its line ends
};
bool lines_open(LineReader &r, InputFile &f, const char *what);  // false after refusing
// The next line, without its line end, NUL-terminated in the reader's buffer (valid until the
// next call): 1; 0 at the end of the file; -1 after refusing the file.
int next_line(LineReader &r, char *&text);
void input_close(InputFile &f);
int two_numbers(char *line, double &a, double &b, long *place = nullptr);
// "; a # before a line of text makes it a comment" for a line that no number begins (a title, a
// column header), else "": said after a refused line's text.
const char *comment_hint(const char *line);
bool input_refused(const char *file, long line, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
InputFile &spectrum_input();  // the spectrum's file, opened by spectrum_open

// The exact step of one mode (ground/recurrence.cpp): for q'' + 2 zeta omega q' + omega^2 q = p(t)
// with p linear from p0 at the start of a step of h seconds to p1 at its end,
//     q(h)  = qq q + qv v + q0 p0 + q1 p1,    v(h) = vq q + vv v + v0 p0 + v1 p1.
// Exact for every damping ratio (below, at and above 1, negative) and for omega = 0, where q
// is the double integral of p whatever the ratio (2 zeta omega vanishes with omega).
struct ModalStep {
    double qq, qv, q0, q1;
    double vq, vv, v0, v1;
};
ModalStep modal_step(double omega, double zeta, double h);
// The same step, its series formed with the balanced matrix's zeros left out: every coefficient
// the same number but for the sign of a zero, which an |value| does not see. For the search of
// the peaks between lines, which forms a step for every time it tries.
ModalStep modal_step_part(double omega, double zeta, double h);

// A design spectrum (ground/spectrum.cpp): pseudo-acceleration A against period T, linear
// between its points, in the unit of --ground-units. spectrum_read reads and checks the file
// named by --spectrum before anything is asked (false after one stderr line naming the file and
// line: exit status 2); spectrum_at gives A at a period the table covers, in the file's unit.
// The table is fixed in size as every other field of the run: a code spectrum needs tens of
// points, a spectrum computed from a record a few hundred.
inline constexpr int spectrum_points_max = 4096;
struct SpectrumTable {
    double period[spectrum_points_max];
    double accel[spectrum_points_max];  // in the file's unit
    int points = 0;
};
extern SpectrumTable spectrum;
void spectrum_open();
bool spectrum_read();
double spectrum_at(double T);

// The oscillators of a record's response spectrum (ground/spectrum_grid.cpp), chosen on the
// command line: the periods of --response-spectrum[=PERIODS] and the damping ratios of
// --damping=LIST. PERIODS is a list of increasing periods in seconds ("0,0.1,0.5,1"), each 0
// or from 0.001 to 1000 s, or a range FIRST:LAST:COUNT of COUNT periods spaced evenly in log
// from FIRST to LAST; left out, 200 periods from 0.02 to 10 s. LIST is up to 8 increasing
// ratios from 0 to 100 ("0.02,0.05"); left out, 0.02 and 0.05. The limits: a design spectrum
// holds at most spectrum_points_max periods, and the work grows with omega (1 + zeta) (the
// oscillator is followed at least sixteen times per time constant of its fastest part).
// Each parse is false for a list it cannot take; the command line then refuses it (exit 2).
inline constexpr int spectrum_dampings_max = 8;
struct SpectrumGrid {
    std::vector<double> period;
    std::vector<double> damping;
};
extern SpectrumGrid spectrum_grid;
bool spectrum_periods_parse(const char *text);   // nullptr: the default set
bool spectrum_dampings_parse(const char *text);  // nullptr: the default pair
