// Reading a ground acceleration record (two columns, or the PEER NGA .AT2 layout) and the lines
// of a design spectrum: a block at a time, checked as read, one double kept per sample.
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
#include <new>
#include <string>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

GroundRecord ground;

// The record's file, and the spectrum's: each opened while the command line is read (before the
// run moves to its output folder, so that a relative name means what the user typed) and read
// once the run has started.
static InputFile record_file, spectrum_file;

static void input_open(InputFile &f, const char *name) {
    errno = 0;
    f.name = name;
    f.stream = std::fopen(name, "rb");
    f.error = f.stream == nullptr ? (errno != 0 ? errno : ENOENT) : 0;
}

void ground_motion_open() { input_open(record_file, rec.ground_file); }
void spectrum_open() { input_open(spectrum_file, rec.spectrum_file); }
InputFile &spectrum_input() { return spectrum_file; }

void input_close(InputFile &f) {
    if (f.stream != nullptr) std::fclose(f.stream);
    f.stream = nullptr;
}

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

// ---- Lines, a block at a time ---------------------------------------------------------------

// A block is read at a time; a line may be up to line_bytes_max long, so the buffer holds a
// block after the unfinished line of the one before. Nothing else grows with the file.
constexpr std::size_t block_bytes = std::size_t{1} << 18;
constexpr std::size_t line_bytes_max = std::size_t{1} << 16;

bool lines_open(LineReader &r, InputFile &f, const char *what) {
    r = LineReader{};
    r.file = &f;
    r.what = what;
    if (f.stream == nullptr) return input_refused(f.name, 0, "%s%s", what, std::strerror(f.error));
#ifndef _WIN32
    struct stat st {};
    if (fstat(fileno(f.stream), &st) == 0 && S_ISREG(st.st_mode)) r.file_bytes = static_cast<double>(st.st_size);
#endif
    r.buffer.resize(block_bytes + line_bytes_max + 1);
    return true;
}

static int line_too_long(const LineReader &r) {
    input_refused(r.file->name, r.line + 1, "a line of more than %lu bytes: not a file of text lines",
                  static_cast<unsigned long>(line_bytes_max));
    return -1;
}

int next_line(LineReader &r, char *&text) {
    char *const base = r.buffer.data();
    for (;;) {
        char *const from = base + r.at;
        char *end = static_cast<char *>(std::memchr(from, '\n', r.end - r.at));
        if (end != nullptr || (r.at_end && r.at < r.end)) {
            r.at = end != nullptr ? static_cast<std::size_t>(end - base) + 1 : r.end;
            if (end == nullptr) end = base + r.end;  // the last line, without a line end
            if (static_cast<std::size_t>(end - from) > line_bytes_max) return line_too_long(r);
            if (end > from && end[-1] == '\r') --end;
            *end = '\0';
            text = from;
            ++r.line;
            return 1;
        }
        if (r.at_end) return 0;
        const std::size_t rest = r.end - r.at;
        if (rest > line_bytes_max) return line_too_long(r);  // the buffer holds no longer line
        std::memmove(base, from, rest);
        r.at = 0;
        r.end = rest;
        errno = 0;
        const std::size_t got = std::fread(base + rest, 1, block_bytes, r.file->stream);
        if (got == 0) {
            if (std::ferror(r.file->stream)) {
                input_refused(r.file->name, 0, "%s%s", r.what, std::strerror(errno != 0 ? errno : EIO));
                return -1;
            }
            r.at_end = true;
            continue;
        }
        // A zero byte is never part of a text line: a binary file, /dev/zero or /dev/urandom is
        // refused here, at its first block, before anything is kept of it.
        if (const char *zero = static_cast<const char *>(std::memchr(base + rest, '\0', got))) {
            const long line = r.line + 1 + static_cast<long>(std::count(static_cast<const char *>(base), zero, '\n'));
            if (r.first_block) input_refused(r.file->name, 0, "not a text file");
            else input_refused(r.file->name, line, "a zero byte: not a text file");
            return -1;
        }
        if (r.first_block) {
            r.first_bytes = static_cast<double>(got);
            r.first_lines = static_cast<double>(std::count(base + rest, base + rest + got, '\n'));
            r.first_block = false;
        }
        r.end = rest + got;
    }
}

// ---- Numbers ----------------------------------------------------------------------------------

// The power of ten of the last digit written in the number text [p, end): -2 for 0.02, 0 for
// 3, -3 for 5e-3. The exponent is read with a bound (a time written 0.5e-99999999999999999999
// is 0, and its place far below any other), so that no count overflows.
static long place_of(const char *p, const char *end) {
    while (p < end && *p != '.' && *p != 'e' && *p != 'E') ++p;
    long decimals = 0;  // at most a line's length
    if (p < end && *p == '.')
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p) ++decimals;
    long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool minus = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 100000L);
        if (minus) exponent = -exponent;
    }
    return exponent - decimals;
}

// The plain decimals a record is written in ("0.02", "-1.234e-03", at most 19 digits, a value
// within 10^22 of its digits read as a whole number) are read here exactly: the digits make a
// whole number below 2^53 and one multiplication or division by an exact power of ten rounds
// it once, to the double strtod gives (Clinger's fast path). Anything else is left to
// from_chars: false, and nothing is read.
static bool plain_decimal(const char *&p, const char *end, double &value, long *place) {
    static constexpr double tens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char *q = p;
    const bool minus = q < end && *q == '-';
    if (q < end && (*q == '-' || *q == '+')) ++q;
    std::uint64_t digits = 0;
    int count = 0;
    long decimals = 0;
    for (; q < end && *q >= '0' && *q <= '9'; ++q, ++count) digits = digits * 10 + static_cast<unsigned>(*q - '0');
    if (q < end && *q == '.')
        for (++q; q < end && *q >= '0' && *q <= '9'; ++q, ++count, ++decimals)
            digits = digits * 10 + static_cast<unsigned>(*q - '0');
    if (count == 0 || count > 19) return false;
    long exponent = 0;
    if (q < end && (*q == 'e' || *q == 'E')) {
        ++q;
        const bool negative = q < end && *q == '-';
        if (q < end && (*q == '-' || *q == '+')) ++q;
        int exponent_digits = 0;
        for (; q < end && *q >= '0' && *q <= '9' && exponent_digits < 4; ++q, ++exponent_digits)
            exponent = exponent * 10 + (*q - '0');
        if (exponent_digits == 0) return false;
        if (negative) exponent = -exponent;
    }
    if (q < end && *q != ' ' && *q != '\t' && *q != ',') return false;
    const long power = exponent - decimals;
    if (digits > (std::uint64_t{1} << 53) || power < -22 || power > 22) return false;
    const double whole = static_cast<double>(digits);
    value = power < 0 ? whole / tens[-power] : whole * tens[power];
    if (minus) value = -value;
    if (place != nullptr) *place = power;
    p = q;
    return true;
}

// The next number of a line ending at `end`, skipping blanks and commas; false at the end of the
// line or at text that is not a number. `place` gets the power of ten of its last digit: a
// printed time is exact to half a unit there.
static bool next_number(const char *&p, const char *end, double &value, long *place = nullptr) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == ',')) ++p;
    if (p == end) return false;
    if (plain_decimal(p, end, value, place)) return true;
    // from_chars reads a long record several times faster than strtod, to the same double; it
    // takes no leading +, and leaves a number beyond double range to be said as infinite.
    const char *start = *p == '+' && p + 1 < end && p[1] != '-' ? p + 1 : p;
    const auto [stop, ec] = std::from_chars(start, end, value);
    if (stop == start || (stop < end && *stop != ' ' && *stop != '\t' && *stop != ',')) return false;
    if (ec == std::errc::result_out_of_range) {
        value = std::strtod(start, nullptr);  // inf, or an underflow's tiny value (the line ends in a NUL)
    } else if (ec != std::errc()) {
        return false;
    }
    if (place != nullptr) *place = place_of(p, stop);
    p = stop;
    return true;
}

int two_numbers(char *line, double &a, double &b, long *place) {
    // One pass finds the comment or the end (a call to strchr and one to strlen cost more than
    // the loop on lines of twenty bytes).
    char *end = line;
    while (*end != '\0' && *end != '#') ++end;
    *end = '\0';
    const char *p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (p == end) return 0;
    if (!next_number(p, end, a, place) || !next_number(p, end, b)) return -1;
    // Nothing may follow the two numbers: a third number, or text such as "0.1 g", is refused.
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    return p == end ? 1 : -1;
}

// A line that begins with something no number begins with is a line of words: a title or a
// column header, which a # makes a comment.
const char *comment_hint(const char *line) {
    while (*line == ' ' || *line == '\t') ++line;
    const bool number =
        std::isdigit(static_cast<unsigned char>(*line)) || *line == '+' || *line == '-' || *line == '.';
    return number || *line == '\0' ? "" : "; a # before a line of text makes it a comment";
}

// A time as written (the shortest text that reads back to the same double).
static std::string time_text(double t) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text - 1, t);
    *(ec == std::errc() ? end : text) = '\0';
    return text;
}

// Two steps, each with the fewest digits (six at least) that tell them apart.
static void two_steps(double a, double b, std::string &sa, std::string &sb) {
    char ta[32], tb[32];
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(ta, sizeof ta, "%.*g", digits, a);
        std::snprintf(tb, sizeof tb, "%.*g", digits, b);
        if (std::strcmp(ta, tb) != 0) break;
    }
    sa = ta;
    sb = tb;
}

// ---- Room for the samples ---------------------------------------------------------------------

// A record's lines are counted in 32 bits (samples times the parts of a step), so a record has at
// most 2^30 - 1 samples; and it may take at most half of the memory the run may use (physical
// memory, or less under a limit on the address space or the data), the rest being the system's.
constexpr std::size_t samples_max = (std::size_t{1} << 30) - 1;

static double memory_bytes() {
    double bytes = HUGE_VAL;
#if !defined(_WIN32) && defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) bytes = static_cast<double>(pages) * static_cast<double>(page);
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit {};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            bytes = std::fmin(bytes, static_cast<double>(limit.rlim_cur));
    }
#endif
    return bytes;
}

// Room for `count` samples in ground.accel, refused with one line before anything is allocated
// when the record could not be held; the line says the record has `said` samples ("about" them
// when counted from the file's size, "more than" them when the room ran out as they were read).
static bool room_for(double count, long line, const char *approx, double said) {
    if (!(count <= static_cast<double>(samples_max)))
        return bad(line, "a record of %s%.0f samples: more than the %lu a 32-bit step count allows", approx, said,
                   static_cast<unsigned long>(samples_max));
    // While the samples move to a larger block, the old one is still held.
    const double bytes = 8.0 * (count + static_cast<double>(ground.accel.capacity())), memory = memory_bytes();
    if (bytes > 0.5 * memory)
        return bad(line, "a record of %s%.0f samples needs %.0f MB, more than half of the %.0f MB of memory this run "
                         "may use", approx, said, bytes / 1e6, memory / 1e6);
    try {
        ground.accel.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc &) {
        return bad(line, "no memory for a record of %s%.0f samples (%.0f MB)", approx, said, bytes / 1e6);
    }
    return true;
}

// Keeps one sample, making room first (twice the room, so that a long record is moved a few
// times only) when the room is full.
static bool keep(double value, long line) {
    std::vector<double> &a = ground.accel;
    if (a.size() == a.capacity()) {
        const double held = static_cast<double>(a.size());
        const double most = static_cast<double>(samples_max);
        const double room = a.size() < samples_max ? std::fmin(std::fmax(1024.0, 2.0 * held), most) : held + 1.0;
        if (!room_for(room, line, "more than ", held)) return false;
    }
    a.push_back(value);
    return true;
}

static bool finite_or_say(double value, long line) {
    return std::isfinite(value) || bad(line, "%g is not a finite acceleration", value);
}

// ---- The two layouts --------------------------------------------------------------------------

// PEER NGA: four header lines, the third naming the unit (g), the fourth NPTS and DT (either
// "NPTS=  4000, DT=   .0100 SEC" or "4000  0.0100  NPTS, DT"); then the values, several a line.
static bool read_at2(LineReader &r) {
    long npts = 0;
    double dt = 0;
    for (int header = 2; header <= 4; ++header) {
        char *h = nullptr;
        const int got = next_line(r, h);
        if (got < 0) return false;
        if (got == 0) return bad(r.line, "an .AT2 file has four header lines");
        if (header == 3) {
            std::string units = h;
            for (char &c : units) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (units.find("UNITS OF G") == std::string::npos)
                return bad(3, "an .AT2 record in units other than g (the header says '%s')", shown(h).c_str());
        } else if (header == 4) {
            // strtol and strtod, not sscanf: a count beyond long's range saturates instead of
            // being undefined.
            char *after_n = nullptr, *after_dt = nullptr;
            const char *n_at = std::strstr(h, "NPTS="), *dt_at = std::strstr(h, "DT=");
            if (n_at != nullptr && dt_at != nullptr) {
                npts = std::strtol(n_at + 5, &after_n, 10);
                dt = std::strtod(dt_at + 3, &after_dt);
                if (after_n == n_at + 5 || after_dt == dt_at + 3) after_n = nullptr;
            } else if (std::strstr(h, "NPTS") != nullptr) {
                npts = std::strtol(h, &after_n, 10);
                if (after_n != h) dt = std::strtod(after_n, &after_dt);
                if (after_n == h || after_dt == after_n) after_n = nullptr;
            }
            if (after_n == nullptr) return bad(4, "the fourth line of an .AT2 file gives NPTS and DT");
        }
    }
    if (!(dt > 0.0) || !std::isfinite(dt)) return bad(4, "DT must be a positive number of seconds");
    if (npts < 2) return bad(4, "a record needs at least two samples, NPTS is %ld", npts);
    if (rec.ground_unit >= 0 && rec.ground_unit != ground_unit_g)
        return bad(3, "an .AT2 record is in g; --ground-units=%s contradicts it", ground_unit_name());
    if (!room_for(static_cast<double>(npts), 4, "", static_cast<double>(npts))) return false;
    rec.ground_unit = ground_unit_g;
    ground.at2 = true;
    ground.step = dt;
    const std::size_t count = static_cast<std::size_t>(npts);
    for (char *text = nullptr;;) {
        const int got = next_line(r, text);
        if (got < 0) return false;
        if (got == 0) break;
        const char *p = text, *const end = text + std::strlen(text);
        double value;
        while (next_number(p, end, value)) {
            if (!finite_or_say(value, r.line)) return false;
            if (ground.accel.size() == count) return bad(r.line, "more values than NPTS = %ld", npts);
            ground.accel.push_back(value);
        }
        while (*p == ' ' || *p == '\t' || *p == ',') ++p;
        if (*p != '\0') return bad(r.line, "'%s' is not a number", shown(p).c_str());
    }
    if (ground.accel.size() < count)
        return bad(r.line, "the file ends after %lu of NPTS = %ld values",
                   static_cast<unsigned long>(ground.accel.size()), npts);
    return true;
}

// What the check of the even spacing keeps of the times read so far: a few numbers, not a time
// per sample. A record may print its times with few digits, so each time is taken as exact to
// half a unit of the finest place any time so far shows ("0" beside "0.02" is a short spelling
// of 0.00); the slack of a time is one and a half of that (the step itself comes from rounded
// times), never more than a quarter of a step (a whole unit off is refused), and within the
// rounding of double arithmetic.
struct Spacing {
    double first = 0, second = 0, last = 0;  // the first two times and the latest
    long first_line = 0;
    long finest_place = 400;
    double half_unit = 0;  // half a unit in the finest place
    // Every step S in [lo, hi] keeps each time t_i so far within its slack of first + i S; the
    // step the run takes, the span over the count, must lie there. Each bound was set by a time.
    struct Bound {
        double time = 0;
        std::size_t index = 0;
        long line = 0;
    };
    double lo = 0, hi = HUGE_VAL;
    Bound lo_by, hi_by;
    // The first step that differs from the first one by more than the rounding of the digits
    // shown (or by a quarter): where a refused record is most likely wrong. odd.time ends it.
    Bound odd;
    double odd_from = 0;
};

// A stretch of the record, from one time to another in `steps` equal steps of `step` (its text).
static std::string stretch(double from, double to, std::size_t steps, const std::string &step) {
    std::string text = time_text(from) + " to " + time_text(to) + " is ";
    if (steps == 1) return text + step + " sec";
    return text + std::to_string(steps) + " steps of " + step + " sec";
}

// The message for a time that breaks the even spacing: the two stretches of the record whose
// steps differ, each named by its times, its count of steps and their length.
static bool uneven(long line, double bad_time, double a_from, double a_to, std::size_t a_steps, double b_from,
                   double b_to, std::size_t b_steps) {
    std::string a, b;
    two_steps((a_to - a_from) / static_cast<double>(a_steps), (b_to - b_from) / static_cast<double>(b_steps), a, b);
    return bad(line, "the time %s breaks the even spacing: %s, %s", time_text(bad_time).c_str(),
               stretch(a_from, a_to, a_steps, a).c_str(), stretch(b_from, b_to, b_steps, b).c_str());
}

// One more time t, sample `n` (n >= 1) on line `line`: some even step must keep it and every
// time before it within their slack. Its own step is compared with the first: the first one that
// differs by more than rounding is where a refused record is named (the usual fault, a time
// mistyped or a sample missing, shows there), else the two stretches no one step can hold. A
// step that differs only names the fault; the slack alone decides, so that times printed with
// fewer digits than the step needs (0.025 s to 0.01 s) are held as before.
static bool spaced(Spacing &s, double t, std::size_t n, long line) {
    const double first_step = s.second - s.first, step = t - s.last;
    if (n >= 2 && s.odd.line == 0 &&
        std::fabs(step - first_step) > std::min(4.0 * s.half_unit + 1e-9 * first_step, 0.25 * first_step)) {
        s.odd = {t, n, line};
        s.odd_from = s.last;
    }
    // |d - i S| <= 1.5 half_unit + 1e-9 S and |d - i S| <= S / 4, solved for S.
    const double d = t - s.first, i = static_cast<double>(n), slack = 1.5 * s.half_unit;
    // Divided out only where this time moves a bound (the products compare the same way).
    if (d - slack > s.lo * (i + 1e-9) || d > s.lo * (i + 0.25)) {
        s.lo = std::max((d - slack) / (i + 1e-9), d / (i + 0.25));
        s.lo_by = {t, n, line};
    }
    if (d + slack < s.hi * (i - 1e-9) || d < s.hi * (i - 0.25)) {
        s.hi = std::min((d + slack) / (i - 1e-9), d / (i - 0.25));
        s.hi_by = {t, n, line};
    }
    if (s.lo <= s.hi) return true;
    if (s.odd.line > 0) return uneven(s.odd.line, s.odd.time, s.odd_from, s.odd.time, 1, s.first, s.second, 1);
    // This time's own range of steps is never empty: the time that set the other bound and
    // this one cannot both lie on one even spacing.
    const Spacing::Bound &other = s.lo_by.index == n ? s.hi_by : s.lo_by;
    return uneven(line, t, s.first, other.time, other.index, other.time, t, n - other.index);
}

// Two numbers a line, time in seconds and acceleration; # starts a comment. The times must
// increase by one step throughout, to within the rounding of the digits printed. `text` is the
// first line, already read (nullptr for an empty file).
static bool read_two_columns(LineReader &r, char *text) {
    // Room for the samples from the file's size and the lines of its first block, so that a long
    // record is not moved as it grows (a file longer than its estimate grows as it must).
    if (r.file_bytes > 0 && r.first_bytes > 0) {
        const double lines = std::ceil((r.first_lines + 1.0) * (r.file_bytes / r.first_bytes) * 1.01);
        if (!room_for(lines, 0, "about ", lines)) return false;
    }
    Spacing s;
    std::size_t n = 0;
    for (; text != nullptr;) {
        const long at = r.line;
        double t, a;
        long place = 0;
        const int got = two_numbers(text, t, a, &place);
        if (got < 0)
            return bad(at, "not two numbers (time in seconds, acceleration): '%s'%s", shown(text).c_str(),
                       comment_hint(text));
        if (got > 0) {
            if (!std::isfinite(t)) return bad(at, "%g is not a finite time", t);
            if (!finite_or_say(a, at)) return false;
            if (n > 0 && !(t > s.last))
                return bad(at, "the time %s does not increase (the line before says %s)", time_text(t).c_str(),
                           time_text(s.last).c_str());
            if (n > 0 && !std::isfinite(t - s.first))
                return bad(at, "the times from %s to %s span more than double range", time_text(s.first).c_str(),
                           time_text(t).c_str());
            if (place < s.finest_place) {
                s.finest_place = place;
                s.half_unit = 0.5 * std::pow(10.0, static_cast<double>(place));
            }
            if (n == 0) s.first = t, s.first_line = at;
            if (n == 1) s.second = t;
            if (n >= 1 && !spaced(s, t, n, at)) return false;
            s.last = t;
            if (!keep(a, at)) return false;
            ++n;
        }
        const int next = next_line(r, text);
        if (next < 0) return false;
        if (next == 0) text = nullptr;
    }
    if (n < 2) return bad(n == 1 ? s.first_line : 0, "a record needs at least two samples, this one has %lu",
                          static_cast<unsigned long>(n));
    if (rec.ground_unit < 0) {
        std::fprintf(stderr, "pelmar_initial: the ground-motion record '%s' needs --ground-units (one of %s): "
                             "a unit is never guessed\nTry 'pelmar_initial --help' for more information.\n",
                     shown(rec.ground_file).c_str(), ground_unit_choices);
        return false;
    }
    // The step from the whole span: each printed time then carries only its own rounding.
    ground.step = (s.last - s.first) / static_cast<double>(n - 1);
    ground.first_time = s.first;
    const Spacing::Bound *broken = ground.step < s.lo ? &s.lo_by : ground.step > s.hi ? &s.hi_by : nullptr;
    if (broken != nullptr && broken->index + 1 < n && s.odd.line > 0)
        return uneven(s.odd.line, s.odd.time, s.odd_from, s.odd.time, 1, s.first, s.second, 1);
    if (broken != nullptr && broken->index + 1 < n)
        return uneven(broken->line, broken->time, s.first, broken->time, broken->index, broken->time, s.last,
                      n - 1 - broken->index);
    // Many digitisations leave out the zero at t = 0 and start one step (or a few) later. Such a
    // record keeps its own times: zeros go before its first sample, the ground at rest from
    // t = 0 and rising linearly to the first value over the step before it. Any other first time
    // becomes the run's t = 0.
    const double slack = std::fmin(1.5 * s.half_unit + 1e-9 * ground.step, 0.25 * ground.step);
    const double before = std::round(s.first / ground.step);
    if (s.first > 0.0 && before >= 1.0 && before <= 1e6 && std::fabs(s.first - before * ground.step) <= slack) {
        const std::size_t zeros = static_cast<std::size_t>(before);
        const double samples = static_cast<double>(n + zeros);
        if (ground.accel.capacity() < n + zeros && !room_for(samples, 0, "", samples)) return false;
        ground.leading_zeros = static_cast<std::int32_t>(zeros);
        ground.accel.insert(ground.accel.begin(), zeros, 0.0);
        ground.first_time = 0.0;
    }
    return true;
}

bool ground_motion_read() {
    ground = GroundRecord{};
    LineReader r;
    bool read = lines_open(r, record_file, "cannot read the ground-motion record: ");
    if (read) {
        char *first = nullptr;
        const int got = next_line(r, first);
        const bool peer = got > 0 && std::strncmp(first, "PEER NGA", 8) == 0;
        read = got >= 0 && (peer ? read_at2(r) : read_two_columns(r, got > 0 ? first : nullptr));
    }
    input_close(record_file);
    if (!read || !ground_peak()) {
        ground.accel = std::vector<double>();
        return false;
    }
    return true;
}

bool ground_peak() {
    // The peak of the scaled record, first occurrence; a scale that takes a sample beyond double
    // range leaves no record to run.
    ground.pga = 0;
    ground.pga_sample = 0;
    for (std::size_t i = 0; i < ground.accel.size(); ++i) {
        const double size = std::fabs(ground.accel[i] * rec.ground_scale);
        if (!std::isfinite(size)) {
            const double t = ground.first_time + static_cast<double>(i) * ground.step;
            return bad(0, "--ground-scale=%g takes the sample at %s sec beyond double range", rec.ground_scale,
                       time_text(t).c_str());
        }
        if (size > ground.pga) {
            ground.pga = size;
            ground.pga_sample = static_cast<std::int32_t>(i);
        }
    }
    return true;
}
