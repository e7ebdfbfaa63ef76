// Reading a ground acceleration record: two columns, or the PEER NGA .AT2 layout, checked whole.
#include "ground/ground.h"

#include "frame/frame.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

GroundRecord ground;

// The record's file, and the spectrum's: each opened while the command line is read (before the
// run moves to its output folder, so that a relative name means what the user typed) and read
// whole once the run has started.
static InputFile record_file, spectrum_file;

static void input_open(InputFile &f, const char *name) {
    errno = 0;
    f.name = name;
    f.stream = std::fopen(name, "rb");
    f.error = f.stream == nullptr ? (errno != 0 ? errno : ENOENT) : 0;
}

void ground_motion_open() { input_open(record_file, rec.ground_file); }
void spectrum_open() { input_open(spectrum_file, rec.spectrum_file); }

static bool refuse_v(const char *file, long line, const char *fmt, std::va_list ap) {
    if (line > 0) std::fprintf(stderr, "pelmar_initial: %s:%ld: ", shown(file).c_str(), line);
    else std::fprintf(stderr, "pelmar_initial: %s: ", shown(file).c_str());
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    return false;
}

bool input_refused(const char *file, long line, const char *fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    refuse_v(file, line, fmt, ap);
    va_end(ap);
    return false;
}

// One stderr line naming the record and, when `line` > 0, the line; always false.
static bool bad(long line, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static bool bad(long line, const char *fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    refuse_v(rec.ground_file, line, fmt, ap);
    va_end(ap);
    return false;
}

// The next number of a line, skipping blanks and commas; false at the end of the line or at
// text that is not a number. `place` gets the power of ten of the last digit written (-2 for
// 0.02, 0 for 3): a printed time is exact to half a unit there.
static bool next_number(const char *&p, double &value, long *place = nullptr) {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    if (*p == '\0') return false;
    // from_chars reads a long record several times faster than strtod, to the same double; it
    // takes no leading +, and leaves a number beyond double range to be said as infinite.
    const char *start = *p == '+' && p[1] != '-' ? p + 1 : p;
    const auto [end, ec] = std::from_chars(start, start + std::strlen(start), value);
    if (end == start || (*end != '\0' && *end != ' ' && *end != '\t' && *end != ',')) return false;
    if (ec == std::errc::result_out_of_range) {
        const double magnitude = std::strtod(start, nullptr);  // inf, or an underflow's tiny value
        value = magnitude;
    } else if (ec != std::errc()) {
        return false;
    }
    if (place != nullptr) {
        const char *d = p;
        while (d < end && *d != '.' && *d != 'e' && *d != 'E') ++d;
        long decimals = 0;
        if (d < end && *d == '.')
            for (++d; d < end && *d >= '0' && *d <= '9'; ++d) ++decimals;
        const long exponent = d < end && (*d == 'e' || *d == 'E') ? std::strtol(d + 1, nullptr, 10) : 0;
        *place = exponent - decimals;
    }
    p = end;
    return true;
}

int two_numbers(const std::string &line, double &a, double &b, long *place) {
    const std::string text(line, 0, line.find('#'));
    const char *p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') return 0;
    if (!next_number(p, a, place) || !next_number(p, b)) return -1;
    // Nothing may follow the two numbers: a third number, or text such as "0.1 g", is refused.
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    return *p == '\0' ? 1 : -1;
}

static bool finite_or_say(double value, long line) {
    return std::isfinite(value) || bad(line, "%g is not a finite acceleration", value);
}

// PEER NGA: four header lines, the third naming the unit (g), the fourth NPTS and DT (either
// "NPTS=  4000, DT=   .0100 SEC" or "4000  0.0100  NPTS, DT"); then the values, several a line.
static bool read_at2(const std::vector<std::string> &lines) {
    if (lines.size() < 4) return bad(static_cast<long>(lines.size()), "an .AT2 file has four header lines");
    std::string units = lines[2];
    for (char &c : units) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (units.find("UNITS OF G") == std::string::npos)
        return bad(3, "an .AT2 record in units other than g (the header says '%s')", lines[2].c_str());
    long npts = 0;
    double dt = 0;
    const char *h = lines[3].c_str();
    const char *n_at = std::strstr(h, "NPTS="), *dt_at = std::strstr(h, "DT=");
    const bool keyed = n_at != nullptr && dt_at != nullptr &&
                       std::sscanf(n_at + 5, "%ld", &npts) == 1 && std::sscanf(dt_at + 3, "%lf", &dt) == 1;
    if (!keyed && !(std::strstr(h, "NPTS") != nullptr && std::sscanf(h, "%ld %lf", &npts, &dt) == 2))
        return bad(4, "the fourth line of an .AT2 file gives NPTS and DT");
    if (!(dt > 0.0) || !std::isfinite(dt)) return bad(4, "DT must be a positive number of seconds");
    if (npts < 2) return bad(4, "a record needs at least two samples, NPTS is %ld", npts);
    if (rec.ground_unit >= 0 && rec.ground_unit != ground_unit_g)
        return bad(3, "an .AT2 record is in g; --ground-units=%s contradicts it", ground_unit_name());
    rec.ground_unit = ground_unit_g;
    ground.at2 = true;
    ground.step = dt;
    for (std::size_t l = 4; l < lines.size(); ++l) {
        const char *p = lines[l].c_str();
        double value;
        while (next_number(p, value)) {
            if (!finite_or_say(value, static_cast<long>(l + 1))) return false;
            if (static_cast<long>(ground.accel.size()) == npts)
                return bad(static_cast<long>(l + 1), "more values than NPTS = %ld", npts);
            ground.accel.push_back(value);
        }
        while (*p == ' ' || *p == '\t' || *p == ',') ++p;
        if (*p != '\0') return bad(static_cast<long>(l + 1), "'%s' is not a number", p);
    }
    if (static_cast<long>(ground.accel.size()) < npts)
        return bad(static_cast<long>(lines.size()), "the file ends after %lu of NPTS = %ld values",
                   static_cast<unsigned long>(ground.accel.size()), npts);
    return true;
}

// Two numbers a line, time in seconds and acceleration; # starts a comment. The times must
// increase by one step throughout, to within the rounding of the digits printed.
static bool read_two_columns(const std::vector<std::string> &lines) {
    std::vector<double> time;
    std::vector<long> line_of;
    long finest_place = 400;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const long at = static_cast<long>(l + 1);
        double t, a;
        long place = 0;
        const int got = two_numbers(lines[l], t, a, &place);
        if (got == 0) continue;
        if (got < 0)
            return bad(at, "not two numbers (time in seconds, acceleration): '%s'",
                       std::string(lines[l], 0, lines[l].find('#')).c_str());
        if (!std::isfinite(t)) return bad(at, "%g is not a finite time", t);
        if (!finite_or_say(a, at)) return false;
        if (!time.empty() && !(t > time.back()))
            return bad(at, "the time %g does not increase (the line before says %g)", t, time.back());
        time.push_back(t);
        if (place < finest_place) finest_place = place;
        line_of.push_back(at);
        ground.accel.push_back(a);
    }
    const std::size_t n = time.size();
    if (n < 2) return bad(n == 1 ? line_of[0] : 0, "a record needs at least two samples, this one has %lu",
                          static_cast<unsigned long>(n));
    if (rec.ground_unit < 0) {
        std::fprintf(stderr, "pelmar_initial: the ground-motion record '%s' needs --ground-units (one of %s): "
                             "a unit is never guessed\nTry 'pelmar_initial --help' for more information.\n",
                     rec.ground_file, ground_unit_choices);
        return false;
    }
    // The step from the whole span: each printed time then carries only its own rounding.
    // The times are as precise as the most digits any of them shows ("0" beside "0.02" is a
    // short spelling of 0.00); each may then be off by half a unit in that place, and the
    // spacing is checked to that (with the rounding of the first and last times that set the
    // step), but never more loosely than a quarter of a step: a whole unit off is refused.
    ground.step = (time[n - 1] - time[0]) / static_cast<double>(n - 1);
    ground.first_time = time[0];
    const double finest = 0.5 * std::pow(10.0, static_cast<double>(finest_place));
    const double slack = std::fmin(1.5 * finest + 1e-9 * ground.step, 0.25 * ground.step);
    for (std::size_t i = 1; i < n; ++i) {
        const double expected = time[0] + static_cast<double>(i) * ground.step;
        if (std::fabs(time[i] - expected) > slack)
            return bad(line_of[i], "the time %g breaks the even spacing of %g sec (expected %.9g)", time[i],
                       ground.step, expected);
    }
    // Many digitisations leave out the zero at t = 0 and start one step (or a few) later. Such a
    // record keeps its own times: zeros go before its first sample, the ground at rest from
    // t = 0 and rising linearly to the first value over the step before it. Any other first time
    // becomes the run's t = 0.
    const double before = std::round(time[0] / ground.step);
    if (time[0] > 0.0 && before >= 1.0 && before <= 1e6 && std::fabs(time[0] - before * ground.step) <= slack) {
        ground.leading_zeros = static_cast<std::int32_t>(before);
        ground.accel.insert(ground.accel.begin(), static_cast<std::size_t>(ground.leading_zeros), 0.0);
        ground.first_time = 0.0;
    }
    return true;
}

bool input_lines(InputFile &f, const char *what, std::vector<std::string> &lines) {
    if (f.stream == nullptr) return input_refused(f.name, 0, "%s%s", what, std::strerror(f.error));
    std::string text;
    char block[65536];
    errno = 0;
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, f.stream)) > 0;) text.append(block, got);
    const int err = std::ferror(f.stream) ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(f.stream);
    f.stream = nullptr;
    if (err != 0) return input_refused(f.name, 0, "%s%s", what, std::strerror(err));
    if (text.find('\0') != std::string::npos) return input_refused(f.name, 0, "not a text file");
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text, at, end - at - (end > at && text[end - 1] == '\r' ? 1 : 0));
        at = end + 1;
    }
    return true;
}

InputFile &spectrum_input() { return spectrum_file; }

bool ground_motion_read() {
    std::vector<std::string> lines;
    if (!input_lines(record_file, "cannot read the ground-motion record: ", lines)) return false;
    ground = GroundRecord{};
    const bool peer = !lines.empty() && lines[0].compare(0, 8, "PEER NGA") == 0;
    if (!(peer ? read_at2(lines) : read_two_columns(lines))) return false;
    ground_peak();
    if (ground.accel.size() > 2147483647u / 2) return bad(0, "too many samples");
    return true;
}

void ground_peak() {
    // The peak of the scaled record, first occurrence.
    ground.pga = 0;
    ground.pga_sample = 0;
    for (std::size_t i = 0; i < ground.accel.size(); ++i) {
        const double size = std::fabs(ground.accel[i] * rec.ground_scale);
        if (size > ground.pga) {
            ground.pga = size;
            ground.pga_sample = static_cast<std::int32_t>(i);
        }
    }
}
