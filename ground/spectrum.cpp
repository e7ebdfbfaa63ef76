// A design spectrum: its file read and checked, and the pseudo-acceleration it gives a period.
#include "ground/ground.h"

#include "frame/frame.h"

#include <cmath>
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

// The table's points, a line at a time, each checked as it is read.
static bool spectrum_points(LineReader &r) {
    SpectrumTable &sp = spectrum;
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
