// Buffered writer for the response files: lines gathered in a fixed buffer, written in big blocks.
#include "response/response.h"

#include <cerrno>
#include <cstring>

void writer_open(ResponseWriter &w, std::FILE *stream, int time_decimals) {
    w.stream = stream;
    w.used = 0;
    w.error = 0;
    w.time_decimals = time_decimals;
    w.written = 0;
    if (stream == nullptr) return;  // no file: a study's row keeps the peaks, not the lines
#ifndef PELMAR_FPRINTF_WRITER
    // The buffer here already gathers whole blocks; a second copy in stdio would only cost time.
    std::setvbuf(stream, nullptr, _IONBF, 0);
#endif
}

void writer_flush(ResponseWriter &w) {
    if (w.used == 0 || w.stream == nullptr) return;
    // After the first failure (a full disk) the rest is dropped: the run is already lost and
    // retrying every block would only repeat the same error.
    if (w.error == 0) {
        errno = 0;
        if (std::fwrite(w.buf, 1, w.used, w.stream) != w.used) w.error = errno != 0 ? errno : EIO;
    }
    w.written += w.used;
    w.used = 0;
}

#ifndef PELMAR_FPRINTF_WRITER
// The time field writer_step formatted last, for forces.out's line at the same time. The
// buffer is static, so that the bytes past the field were written once (zeros) and are never
// indeterminate.
static char time_text[response_line_max];
static std::size_t time_len = 0;
static double time_t_ = -1.0;
static int time_decimals_ = -1;

void writer_step(ResponseWriter (&w)[3], double t, const double (&values)[3][2]) {
    if (w[0].stream == nullptr) return;  // a study's row: the three files are not written at all
    // The time field is the same in all three lines: format it once, copy it three times. The
    // field with its separators is at most 29 bytes (16 decimals and a 3-digit exponent), so a
    // fixed 32-byte copy takes it whole, in two moves instead of a call; the values that follow
    // overwrite the excess, within the room a line has.
    time_len = static_cast<std::size_t>(format_response_time(time_text, t, w[0].time_decimals) - time_text);
    time_t_ = t;
    time_decimals_ = w[0].time_decimals;
    for (int f = 0; f < 3; ++f) {
        ResponseWriter &wf = w[f];
        if (ResponseWriter::capacity - wf.used < response_line_max) writer_flush(wf);
        std::memcpy(wf.buf + wf.used, time_text, 32);
        char *end = format_response_values(wf.buf + wf.used + time_len, values[f][0], values[f][1]);
        wf.used = static_cast<std::size_t>(end - wf.buf);
    }
}
void writer_line4(ResponseWriter &w, double t, const double (&values)[4]) {
    if (w.stream == nullptr) return;  // a study's row: no file of forces
    if (ResponseWriter::capacity - w.used < 2 * response_line_max) writer_flush(w);
    // The time field as the three response files' line at t has it, when that was the last.
    char *end = w.buf + w.used;
    if (t == time_t_ && w.time_decimals == time_decimals_) std::memcpy(end, time_text, 32), end += time_len;
    else end = format_response_time(end, t, w.time_decimals);
    // Two pairs in the history lines' value format: the first pair's line end becomes the
    // separator before the second.
    end = format_response_values(end, values[0], values[1]);
    end[-1] = '\t';
    *end++ = ' ';
    *end++ = ' ';
    end = format_response_values(end, values[2], values[3]);
    w.used = static_cast<std::size_t>(end - w.buf);
}
#else
// The plain stdio writer of the reference build: the tests compare the fast writer's files with
// its files byte for byte, and the benchmark measures what the buffer and formatter gain over it.
static void fprintf_line(ResponseWriter &w, double t, double x1, double x2) {
    const int n = std::fprintf(w.stream, response_line_format_wide, w.time_decimals, t, x1, x2);
    if (n < 0 && w.error == 0) w.error = errno != 0 ? errno : EIO;
    if (n > 0) w.written += static_cast<std::uint64_t>(n);
}

void writer_step(ResponseWriter (&w)[3], double t, const double (&values)[3][2]) {
    if (w[0].stream == nullptr) return;
    for (int f = 0; f < 3; ++f) fprintf_line(w[f], t, values[f][0], values[f][1]);
}

void writer_line4(ResponseWriter &w, double t, const double (&values)[4]) {
    if (w.stream == nullptr) return;
    const int n = std::fprintf(w.stream, " %12.*e  \t %10.4e \t  %10.4e \t  %10.4e \t  %10.4e \n", w.time_decimals, t,
                               values[0], values[1], values[2], values[3]);
    if (n < 0 && w.error == 0) w.error = errno != 0 ? errno : EIO;
    if (n > 0) w.written += static_cast<std::uint64_t>(n);
}
#endif
