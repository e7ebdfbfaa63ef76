#!/usr/bin/env python3
# Every value that moves between two builds over the golden cases, beside its exact value (40 digits).
#
# Usage: python3 tools/golden_moves.py OLD_PROGRAM NEW_PROGRAM > moves.txt
# Runs each case of tests/golden/cases.txt with both programs and compares the outputs line by
# line. A moved value of a response file is set beside the exact response at that line's time
# (tools/exact_history.py, extended here to every damping ratio and to a rigid-body mode) and
# judged: "closer" when the new value lies nearer the exact one, "same" when as near (a zero's
# sign), "farther" otherwise. A moved peak of the report's "Largest Absolute Response" table is
# set beside the exact crest of that response (the largest |value| of the exact solution, found
# at 40 digits by golden-section search within a step of the new time) and judged the same way,
# with the new time beside the crest's. Any other moved report line is listed as a change of
# sign of a printed zero, or in full for a look of its own.
import os, re, shutil, subprocess, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import exact_history as E
from mpmath import mp, mpf, sqrt, cos, sin, exp, fabs

mp.dps = 40
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
FILES = ['console.txt', 'stderr.txt', 'pelmar.out', 'disp.out', 'velox.out', 'accel.out']


def oscillator(A, V, lam, z):
    """Displacement, velocity and acceleration of a unit-mass mode as a function of time."""
    w, z = sqrt(lam), mpf(z)
    if lam == 0:
        return lambda T: (A + V * T, V, mpf(0))
    if abs(z) < 1:
        wd, sg = w * sqrt(1 - z * z), z * w
        B = (sg * A + V) / wd

        def under(T):
            C, S, X = cos(wd * T), sin(wd * T), exp(-sg * T)
            x = X * (A * C + B * S)
            v = -sg * x + X * wd * (-A * S + B * C)
            return x, v, -2 * sg * v - w * w * x
        return under
    if abs(z) == 1:
        s = -z * w

        def critical(T):
            X, c2 = exp(s * T), V - s * A
            x = (A + c2 * T) * X
            v = s * x + c2 * X
            return x, v, -2 * z * w * v - w * w * x
        return critical
    r = sqrt(z * z - 1)
    s1, s2 = w * (-z + r), w * (-z - r)
    c2 = (V - s1 * A) / (s2 - s1)
    c1 = A - c2

    def over(T):
        e1, e2 = exp(s1 * T), exp(s2 * T)
        return c1 * e1 + c2 * e2, c1 * s1 * e1 + c2 * s2 * e2, c1 * s1 * s1 * e1 + c2 * s2 * s2 * e2
    return over


def exact_response(typed):
    """The step and the exact value of file f (0 disp, 1 velox, 2 accel), mass i, at any time T."""
    m, k, zeta, vi, di, scale = E.data(typed)
    lam, modes, M = E.eigen(m, k)
    lam = [max(l, mpf(0)) for l in lam]  # a determinant of K a hair below zero: a free mass
    dt = E.program_dt(lam)
    modal = []
    for r in range(2):
        A = sum(modes[r][i] * M[i][j] * di[j] for i in range(2) for j in range(2))
        V = sum(modes[r][i] * M[i][j] * vi[j] for i in range(2) for j in range(2))
        modal.append(oscillator(A, V, lam[r], zeta[r]))

    def value(f, i, T):
        q = [g(T) for g in modal]
        val = sum(modes[r][i] * q[r][f] for r in range(2))
        return val / scale if f == 2 else val
    return dt, value


def exact_lines(typed, lines):
    """The exact value of each file f, mass i at the given lines (1 for t = 0)."""
    dt, value = exact_response(typed)
    return {(f, line, i): value(f, i, mpf(float(line - 1) * dt)) for line in lines for f in range(3) for i in range(2)}


def crest(value, f, i, lo, hi):
    """The largest |value| on [lo, hi] and its time, by golden-section search at 40 digits."""
    g = (sqrt(5) - 1) / 2
    a, b = mpf(lo), mpf(hi)
    for _ in range(140):
        x1, x2 = b - g * (b - a), a + g * (b - a)
        if fabs(value(f, i, x1)) >= fabs(value(f, i, x2)):
            b = x2
        else:
            a = x1
    t = (a + b) / 2
    best = max((fabs(value(f, i, x)), x) for x in (mpf(lo), mpf(hi), t))
    return best


PEAK_ROW = re.compile(r' (Displacement|Velocity|Acceleration) \S+ +(\S+)  at +(\S+)    (\S+)  at +(\S+) $')


def peak_table(report):
    """The rows of the report's first peaks table: {(file, mass): (value, time)}."""
    rows, inside = {}, False
    for line in report.split('\n'):
        if line.startswith(' Largest Absolute Response'):
            inside = True
        elif line.startswith(' Largest Line') or line.startswith(' Effective Modal Mass'):
            inside = False
        m = PEAK_ROW.match(line) if inside else None
        if m:
            f = ['Displacement', 'Velocity', 'Acceleration'].index(m.group(1))
            rows[(f, 0)] = (m.group(2), m.group(3))
            rows[(f, 1)] = (m.group(4), m.group(5))
    return rows


def peak_moves(answers, old_report, new_report, tally):
    old, new = peak_table(old_report), peak_table(new_report)
    moved = [(key, old[key], new[key]) for key in sorted(new) if key in old and old[key] != new[key]]
    if not moved:
        return []
    dt, value = exact_response(answers)
    out = []
    for (f, i), (ov, ot), (nv, nt) in moved:
        if 'nan' in (ov + nv):
            continue
        size, at = crest(value, f, i, max(mpf(nt) - dt, 0), mpf(nt) + dt)
        da, db = fabs(mpf(ov) - size), fabs(mpf(nv) - size)
        verdict = 'closer' if db < da else 'same' if db == da else 'farther'
        if ov == nv:  # the value prints the same: the time judged against the crest's
            ta, tb = fabs(mpf(ot) - at), fabs(mpf(nt) - at)
            verdict = 'time closer' if tb < ta else 'time as near' if tb == ta else 'time farther'
        tally['peak ' + verdict] = tally.get('peak ' + verdict, 0) + 1
        out.append('  peak of %s mass %d: %s at %s -> %s at %s; exact crest %s at %s: %s' % (
            ['disp', 'velox', 'accel'][f], i + 1, ov, ot, nv, nt, mp.nstr(size, 10), mp.nstr(at, 8), verdict))
    return out


def run(program, answers):
    d = tempfile.mkdtemp()
    p = subprocess.run([program], input=answers.encode(), cwd=d, capture_output=True)
    texts = [p.stdout.decode(errors='replace'), p.stderr.decode(errors='replace')]
    for name in FILES[2:]:
        path = os.path.join(d, name)
        texts.append(open(path).read() if os.path.exists(path) else '')
    shutil.rmtree(d)
    return p.returncode, texts


def main():
    old, new = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    tally = {'closer': 0, 'same': 0, 'farther': 0, 'zero sign in the report': 0}
    for line in open(os.path.join(ROOT, 'tests/golden/cases.txt')):
        if line.startswith('#'):
            continue
        name, whole, _, _, typed = line.rstrip('\n').split('\t')
        answers = typed.encode().decode('unicode_escape')
        if whole == '1':
            answers = open(os.path.join(ROOT, 'examples', name + '.txt')).read()
        (sa, a), (sb, b) = run(old, answers), run(new, answers)
        if sa != sb:
            print('%s: exit status %d, was %d' % (name, sb, sa))
        for f in range(6):
            if a[f] == b[f]:
                continue
            la, lb = a[f].split('\n'), b[f].split('\n')
            moved = [(n + 1, x, y) for n, (x, y) in enumerate(zip(la, lb)) if x != y]
            print('%s %s: %d lines moved (%s)' % (name, FILES[f], len(moved), answers.strip().replace('\n', ' ')))
            if f >= 3:
                exact = exact_lines(answers, sorted({n for n, _, _ in moved}))
                for n, x, y in moved:
                    tx, ty = x.split(), y.split()
                    for i in range(2):
                        if tx[1 + i] == ty[1 + i]:
                            continue
                        e = exact[(f - 3, n, i)]
                        da, db = fabs(mpf(tx[1 + i]) - e), fabs(mpf(ty[1 + i]) - e)
                        verdict = 'closer' if db < da else 'same' if db == da else 'farther'
                        tally[verdict] += 1
                        print('  line %d mass %d: %s -> %s, exact %s: %s' % (n, i + 1, tx[1 + i], ty[1 + i], mp.nstr(e, 10), verdict))
                continue
            if f == 2:
                for text in peak_moves(answers, a[f], b[f], tally):
                    print(text)
                # A table of the largest lines that the new report adds must be the old one's
                # peaks table under its new heading: the lines' own peaks did not move.
                head = '\n\n Largest Line of the Response Files (time in sec) \n'
                if head in b[f]:
                    start = b[f].index(head)
                    end = b[f].index('\n\n\n', start + len(head)) + 1
                    old_start = a[f].find('\n\n Largest Absolute Response (time in sec) \n')
                    old_end = a[f].find('\n\n\n', old_start + 1)
                    same = a[f][old_start:old_end].rstrip('\n').split('\n')[3:] == b[f][start:end].rstrip('\n').split('\n')[3:]
                    tally['grid table ' + ('kept' if same else 'MOVED')] = tally.get('grid table ' + ('kept' if same else 'MOVED'), 0) + 1
                    lb = (b[f][:start] + b[f][end:]).split('\n')
                moved = [(n + 1, x, y) for n, (x, y) in enumerate(zip(la, lb)) if x != y and not PEAK_ROW.match(x)]
                if len(la) != len(lb):
                    print('  %d lines, were %d' % (len(lb), len(la)))
            for n, x, y in moved:
                pairs = [(p, q) for p, q in zip(x.split(), y.split()) if p != q]
                if pairs and all(re.fullmatch(r'-?0\.0+', p) and re.fullmatch(r'-?0\.0+', q) for p, q in pairs):
                    tally['zero sign in the report'] += 1
                    continue
                print('  line %d: %r -> %r' % (n, x, y))
    print('values:', tally)


if __name__ == '__main__':
    sys.exit(main())
