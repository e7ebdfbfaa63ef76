// The periods and damping ratios of a record's response spectrum, as the command line gives them.
#include "ground/ground.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

SpectrumGrid spectrum_grid;

// One plain decimal number (no sign, no hexadecimal, no inf or nan, no unit after it), ending at
// `stop` or at the end of the text; `end` is left just after it.
static bool plain_from(const char *text, char stop, double &x, const char *&end) {
    const char *t = text;
    if (!(std::isdigit(static_cast<unsigned char>(*t)) || *t == '.')) return false;
    char *e = nullptr;
    x = std::strtod(t, &e);
    if (e == t || !std::isfinite(x) || x < 0.0) return false;
    if (*e != '\0' && *e != stop) return false;
    // strtod reads hexadecimal and infinities; a plain decimal has only these characters.
    for (const char *c = t; c < e; ++c)
        if (std::strchr("0123456789.eE+-", *c) == nullptr) return false;
    end = e;
    return true;
}

// A comma-separated list of increasing numbers within [lo, hi] (or exactly 0 when zero_ok),
// at most `most` of them.
static bool list_from(const char *text, double lo, double hi, bool zero_ok, std::size_t most, std::vector<double> &out) {
    out.clear();
    const char *t = text;
    for (;;) {
        double x = 0;
        const char *end = nullptr;
        if (!plain_from(t, ',', x, end)) return false;
        if (!((x >= lo && x <= hi) || (zero_ok && x == 0.0))) return false;
        if (!out.empty() && !(x > out.back())) return false;
        if (out.size() == most) return false;
        out.push_back(x);
        if (*end == '\0') return true;
        t = end + 1;
    }
}

// COUNT periods from FIRST to LAST, evenly spaced in log; the ends exactly as typed.
static void log_spaced(double first, double last, int count, std::vector<double> &out) {
    out.resize(static_cast<std::size_t>(count));
    const double ratio = std::log(last / first);
    for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = first * std::exp(ratio * i / (count - 1));
    out.front() = first;
    out.back() = last;
}

bool spectrum_periods_parse(const char *text) {
    std::vector<double> &p = spectrum_grid.period;
    if (text == nullptr) {
        log_spaced(0.02, 10.0, 200, p);
        return true;
    }
    if (std::strchr(text, ':') == nullptr) return list_from(text, 0.001, 1000.0, true, spectrum_points_max, p);
    // FIRST:LAST:COUNT.
    double first = 0, last = 0, count = 0;
    const char *end = nullptr;
    if (!plain_from(text, ':', first, end) || *end != ':') return false;
    if (!plain_from(end + 1, ':', last, end) || *end != ':') return false;
    if (!plain_from(end + 1, '\0', count, end)) return false;
    // The count is judged as a double before it becomes an int.
    if (!(first >= 0.001 && last > first && last <= 1000.0 && count >= 2 && count <= spectrum_points_max &&
          count == std::floor(count)))
        return false;
    log_spaced(first, last, static_cast<int>(count), p);
    return true;
}

bool spectrum_dampings_parse(const char *text) {
    if (text == nullptr) {
        spectrum_grid.damping = {0.02, 0.05};
        return true;
    }
    return list_from(text, 0.0, 100.0, true, spectrum_dampings_max, spectrum_grid.damping);
}
