// A design spectrum: its file read and checked, and the pseudo-acceleration it gives a period.
#include "ground/ground.h"

#include "frame/frame.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

SpectrumTable spectrum;

// A(T), linear in T between the table's points; the caller has checked T lies within it.
double spectrum_at(double T) {
    const SpectrumTable &sp = spectrum;
    int hi = 1;
    while (hi < sp.points - 1 && sp.period[hi] < T) ++hi;
    const double t0 = sp.period[hi - 1], t1 = sp.period[hi];
    const double w = (T - t0) / (t1 - t0);
    return sp.accel[hi - 1] + w * (sp.accel[hi] - sp.accel[hi - 1]);
}

// The ratios of a "# dampings:" line: true for one to spectrum_dampings_max finite numbers of 0 or more.
static bool table_dampings(const char *line, std::vector<double> &out) {
    const char *t = line + 11;
    for (;;) {
        while (*t == ' ' || *t == '\t') ++t;
        if (*t == '\0' || *t == '\n' || *t == '\r') break;
        char *end = nullptr;
        const double z = std::strtod(t, &end);
        if (end == t || !std::isfinite(z) || z < 0.0 || out.size() == spectrum_dampings_max) return false;
        out.push_back(z);
        t = end;
    }
    return !out.empty();
}

// A row of a spectrum run's table: 1 with v the period and column `column`, 0 for a blank or
// comment line, -1 for anything but 1 + 5 * ratios numbers.
static int table_row(const char *line, std::size_t ratios, std::size_t column, double (&v)[2]) {
    const char *t = line;
    std::size_t count = 0;
    for (;;) {
        while (*t == ' ' || *t == '\t' || *t == '\r' || *t == '\n') ++t;
        if (*t == '\0' || *t == '#') break;
        char *end = nullptr;
        const double x = std::strtod(t, &end);
        if (end == t || (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r' && *end != '#'))
            return -1;
        if (count == 0) v[0] = x;
        if (count == column) v[1] = x;
        ++count;
        t = end;
    }
    return count == 0 ? 0 : count == 1 + 5 * ratios ? 1 : -1;
}

// The table's points, a line at a time, each checked as it is read.
static bool spectrum_points(LineReader &r) {
    SpectrumTable &sp = spectrum;
    const char *const file = rec.spectrum_file;
    // A table a spectrum run wrote (spectrum.out) names its damping ratios in a "# dampings:" line
    // before its rows, each row the period and five columns per ratio; A is the third of them.
    // --spectrum-damping chooses the ratio (needed when there are several); the others are read
    // as the plain two-column file is, the period and the A column.
    std::vector<double> dampings;
    std::size_t column = 1;
    for (char *text = nullptr;;) {
        const int got_line = next_line(r, text);
        if (got_line < 0) return false;
        if (got_line == 0) break;
        const long line = r.line;
        if (std::strncmp(text, "# dampings:", 11) == 0 && sp.points == 0 && dampings.empty()) {
            if (!table_dampings(text, dampings))
                return input_refused(file, line, "a dampings line that is not a list of ratios");
            column = 0;
            for (std::size_t d = 0; d < dampings.size(); ++d)
                if (dampings[d] == rec.spectrum_damping) column = 1 + 5 * d + 2;
            if (column == 0 && (dampings.size() > 1 || rec.spectrum_damping >= 0.0))
                return input_refused(file, line, "a table of %d damping ratios; choose one of them with "
                                     "--spectrum-damping=RATIO", static_cast<int>(dampings.size()));
            if (column == 0) {
                rec.spectrum_damping = dampings[0];
                column = 3;
            }
            continue;
        }
        double v[2];
        const int got = dampings.empty() ? two_numbers(text, v[0], v[1]) : table_row(text, dampings.size(), column, v);
        if (got == 0) continue;  // blank or comment
        if (got < 0 && !dampings.empty())
            return input_refused(file, line, "not a row of %d numbers (the period, then five per damping ratio)",
                                 static_cast<int>(1 + 5 * dampings.size()));
        if (got < 0)
            return input_refused(file, line, "not two numbers (period in seconds, pseudo-acceleration): '%s'%s",
                                 shown(text).c_str(), comment_hint(text));
        if (!std::isfinite(v[0]) || !std::isfinite(v[1])) return input_refused(file, line, "a value that is not finite");
        if (v[0] < 0.0 || v[1] < 0.0) return input_refused(file, line, "a negative period or pseudo-acceleration");
        if (sp.points > 0 && !(v[0] > sp.period[sp.points - 1]))
            return input_refused(file, line, "the periods do not increase");
        if (sp.points == spectrum_points_max) return input_refused(file, line, "more than 4096 points");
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
