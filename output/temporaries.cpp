// The temporaries: how each is created, named and removed, and the signal path that reads them.
#include "output/internal.h"
#include "output/output.h"

#include "frame/frame.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

Temporary temps[slot_max] = {{temp_none, "", -1}, {temp_none, "", -1}, {temp_none, "", -1},
                              {temp_none, "", -1}, {temp_none, "", -1}, {temp_none, "", -1}};
// Every name a set can hold: the four files, pelmar.json and forces.out, or a spectrum run's
// report, table and pelmar.json. A run's table is chosen before its first file is made; hidden
// temporaries and a killed run's swap record are known by any name of either set, whichever run
// left them.
static const char *const history_set[slot_max] = {"pelmar.out", "disp.out",    "velox.out",
                                                  "accel.out",  "pelmar.json", "forces.out"};
static const char *const spectrum_set[slot_max] = {"pelmar.out", "spectrum.out", "pelmar.json", "", "", ""};
static const char *const every_name[] = {"pelmar.out",  "disp.out",   "velox.out",   "accel.out",
                                         "pelmar.json", "forces.out", "spectrum.out"};
const char *const *output_names = history_set;

void choose_output_set() { output_names = rec.spectrum_run != nullptr ? spectrum_set : history_set; }

bool slot_used(int slot) {
    if (rec.spectrum_run != nullptr) return slot < 2 || (slot == 2 && rec.json);
    return slot < 4 || (slot == 4 && rec.json) || (slot == 5 && rec.ground_file != nullptr);
}

// 64 bits nobody can guess: a sequence seeded once from the system's random source (asked once:
// in a virtual machine each draw may cost microseconds), the clock and an address, so that even
// a weak or missing source gives two runs different names; splitmix64 mixes every step.
static std::uint64_t random_bits() {
    static std::uint64_t state = 0;
    if (state == 0) {
        state = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&state));
        try {
            std::random_device source;
            state ^= (static_cast<std::uint64_t>(source()) << 32) ^ source();
        } catch (...) {
        }
    }
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Beside `name`, in the same folder so that renames stay within one file system.
void hidden_name(char (&out)[hidden_max], const char *name) {
    std::snprintf(out, sizeof out, ".%s.%016llx.tmp", name, static_cast<unsigned long long>(random_bits()));
}

const char *temporary_of(const char *entry) {
    for (const char *name : every_name) {
        const std::size_t n = std::strlen(name);
        if (entry[0] != '.' || std::strncmp(entry + 1, name, n) != 0 || entry[1 + n] != '.') continue;
        const char *hex = entry + 2 + n;
        if (std::strspn(hex, "0123456789abcdef") == 16 && std::strcmp(hex + 16, ".tmp") == 0) return name;
    }
    return nullptr;
}

int create_temporary(int slot) {
    Temporary &t = temps[slot];
    // The name is in the table from before its file exists until after it is gone. Sixty-four
    // random bits make a name that exists already (EEXIST, a refusal) too unlikely to retry.
    sys_hold_signals();
    hidden_name(t.hidden, output_names[slot]);
    t.state = temp_created;
    t.fd = sys_create_new(t.hidden);
    const int err = t.fd < 0 ? errno : 0;
    if (t.fd < 0) t.state = temp_none;
    sys_release_signals();
    if (err != 0) return err;
    errno = 0;
    rec.pFile[slot] = sys_open_stream(t.fd);
    return rec.pFile[slot] != nullptr ? 0 : errno != 0 ? errno : EMFILE;
}

void remove_temporary(int slot) {
    Temporary &t = temps[slot];
    sys_close(t.fd);  // first: Windows removes no open file
    t.fd = -1;
    sys_hold_signals();
    if (t.state == temp_created) sys_remove(t.hidden);
    t.state = temp_none;
    sys_release_signals();
}

// Removes the temporaries not yet put in place and gives the terminal back, then lets the
// signal end the run as it means to. Only async-signal-safe calls, reading the table as its
// state comments say.
static void end_run(int sig) {
    for (const Temporary &t : temps)
        if (t.state == temp_created) sys_remove(t.hidden);
    restore_terminal();
    sys_end_by(sig);
}

void catch_ending_signals() { sys_catch_signals(end_run); }
