// What the sources of output/ share: the table of temporaries and the thin layer over the system.
#pragma once

#include <csignal>
#include <cstdio>

// ---- The temporaries -----------------------------------------------------------------------
//
// Each output slot (0 report, 1 disp, 2 velox, 3 accel, 4 the JSON summary, 5 the springs forces
// under a ground-motion record) has one temporary,
// a hidden file beside its output name (".disp.out.<16 hex digits>.tmp"). `state` and `hidden`
// change only while the ending signals are held, so the signal path reads a consistent pair:
//   temp_none     no file (not yet created, removed, or put in place for good);
//   temp_created  the file exists under `hidden`: the signal path removes it;
//   temp_placed   renamed into its output name by the swap (which holds the signals), or kept
//                 for the next run's repair: the signal path leaves it.
enum TempState : int { temp_none, temp_created, temp_placed };

constexpr int slot_max = 6;
constexpr int hidden_max = 64;  // ".pelmar.json.<16 hex>.tmp" with room to spare

struct Temporary {
    volatile std::sig_atomic_t state;
    char hidden[hidden_max];
    int fd;  // kept beside the stream (POSIX): holds the file's lock, sets its bits
};
extern Temporary temps[slot_max];
// The run's names by slot, chosen by choose_output_set as the files are opened: the four files,
// pelmar.json (slot 4) and forces.out (slot 5); or a spectrum run's report, table and pelmar.json.
extern const char *const *output_names;
void choose_output_set();
// The slots of this run: the four files, the JSON summary when it was asked for, and the
// springs' forces under a ground-motion record; in a spectrum run the report, the table and,
// with --json, the JSON summary.
bool slot_used(int slot);

// Creates slot's temporary and its stream in rec.pFile[slot]: 0 or errno.
int create_temporary(int slot);
// Removes slot's temporary unless it was put in place, and marks it gone.
void remove_temporary(int slot);
// A fresh random hidden name beside `name` in `out`.
void hidden_name(char (&out)[hidden_max], const char *name);
// The output file whose hidden temporary `entry` is by its shape, or nullptr.
const char *temporary_of(const char *entry);

// ---- The system ----------------------------------------------------------------------------
// Every difference between POSIX and Windows lives in output/system.cpp. Calls that return int
// give 0 on success, else errno.
constexpr int busy = -2;

// A new file under `name`, never through an existing name or a link, mode 0600, locked against
// other runs' sweeps (POSIX flock; on Windows an open file cannot be removed): fd or -1, errno.
int sys_create_new(const char *name);
// A stream writing to `fd`, or nullptr with errno. POSIX: the stream owns a duplicate and `fd`
// stays open beside it; Windows (where an open file cannot be renamed): the stream takes `fd`,
// which becomes -1, in text mode so that lines end in CR LF.
std::FILE *sys_open_stream(int &fd);
void sys_close(int fd);
// Renames `from` to `to`, replacing it if it exists.
int sys_rename(const char *from, const char *to);
// Removes a file's name; async-signal-safe on POSIX (unlink).
int sys_remove(const char *name);

enum FileKind { kind_none, kind_file, kind_folder, kind_other };
// What is at `name`, judged without opening it (a FIFO stays unopened); a link is other unless
// `follow`, which judges what it points to.
FileKind sys_kind(const char *name, bool follow = false);
// 0 if this process may write the existing file `name`, else errno.
int sys_may_write(const char *name);
// True when the current folder has been removed while the run is in it.
bool sys_folder_deleted();

// Why this run may not rename or remove the file `name` that another run left, or nullptr when
// it may (or nothing is there): it must be a regular file this user made, or in a folder without
// the sticky bit (where whoever may create a file may rename over any) another user's; and no
// live run may hold its lock.
const char *sys_refusal(const char *name);

// Gives the new file `fd` what the earlier regular file `earlier` has: its permission bits (never
// setuid or setgid) and, where the process may, its owner, group, ACL and extended attributes;
// where there is none, 0666 less the umask. What cannot be copied is no error (see the README).
void sys_give_attributes(int fd, const char *earlier);

// The folder lock, one attempt: 0 with `fd` holding it, `busy` while another run holds it, else
// errno; `fd` starts at -1. POSIX locks the folder, or ".pelmar.lock" where the folder cannot be
// opened for reading (write-only); Windows opens ".pelmar.lock" exclusively.
int sys_try_lock(int &fd);
void sys_unlock(int &fd);

// The ending signals: `handler` runs for each (except those ignored at start); SIGPIPE is
// ignored, so a closed console shows as a failed write. Holds nest; the outermost release lets a
// held signal through. sys_held_signal: one that came while held, or 0.
void sys_catch_signals(void (*handler)(int));
void sys_hold_signals();
void sys_release_signals();
int sys_held_signal();
// Lets `sig` end the process as its default action does.
void sys_end_by(int sig);
// Opens on the null device each standard descriptor left closed, so no file takes its number.
void sys_open_standard_descriptors();
