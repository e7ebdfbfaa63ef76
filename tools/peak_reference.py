#!/usr/bin/env python3
"""Exact peaks between samples under a sampled sine, at 50 digits, for tests/peak_reference.tsv.

Two uncoupled unit masses on springs (omega 2 pi 1.3 and 2 pi 3.1 rad/sec, damping 5 % and 2 %)
are shaken by a sine of 0.3 g at 1.7 Hz sampled every 0.02 s, the samples joined by straight
lines as the program joins them. Each mass is one oscillator, u'' + 2 z w u' + w^2 u = -ug(t),
solved exactly on each straight piece (homogeneous part plus the particular solution of a
linear load, written out here, not taken from the program) and its crests found by the roots of
the derivative at 50 digits. Writes the record (tests/records/sine_1.7hz.txt, values as the
doubles the program reads) and, per mass, the largest |relative displacement|, |relative
velocity| and |total acceleration| with their times.

    /usr/bin/python3 tools/peak_reference.py      # Debian's python3-mpmath; a few seconds
"""
import os
from mpmath import mp, mpf, sqrt, sin, cos, exp, pi, findroot, fabs

mp.dps = 50
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
G = 9.80665
STEP, SAMPLES = 0.02, 101
FREQ = [1.3, 3.1]
ZETA = [0.05, 0.02]


def record():
    """The samples as doubles, written with 17 digits so that they read back the same."""
    return [float('%.17g' % (0.3 * G * __import__('math').sin(2 * __import__('math').pi * 1.7 * (i * STEP))))
            for i in range(SAMPLES)]


def piece(w, z, q0, v0, p0, p1, h):
    """u, u', u'' and u''' on [0, h] under the load p0 -> p1 (linear), from q0, v0."""
    s = (p1 - p0) / h
    wd, a = w * sqrt(1 - z * z), z * w
    qp0 = p0 / w**2 - 2 * z * s / w**3
    C = q0 - qp0
    D = (v0 - s / w**2 + a * C) / wd

    def at(t):
        e, c, sn = exp(-a * t), cos(wd * t), sin(wd * t)
        h0 = e * (C * c + D * sn)
        h1 = e * ((D * wd - a * C) * c - (C * wd + a * D) * sn)
        q = h0 + (p0 + s * t) / w**2 - 2 * z * s / w**3
        v = h1 + s / w**2
        acc = p0 + s * t - 2 * z * w * v - w * w * q
        jerk = s - 2 * z * w * acc - w * w * v
        return q, v, acc, jerk
    return at


def crests(w, z, ug):
    """Largest |u|, |u'| and |u'' + ug| over the record, with their times."""
    dt = mpf(STEP)
    q, v = mpf(0), mpf(0)
    best = [(mpf(-1), mpf(0))] * 3
    for k in range(len(ug) - 1):
        f = piece(w, z, q, v, -mpf(ug[k]), -mpf(ug[k + 1]), dt)
        # total acceleration u'' + ug = -(2 z w u' + w^2 u); its derivative from u''' and u''.
        value = [lambda t: f(t)[0], lambda t: f(t)[1], lambda t: -(2 * z * w * f(t)[1] + w * w * f(t)[0])]
        slope = [lambda t: f(t)[1], lambda t: f(t)[2], lambda t: -(2 * z * w * f(t)[2] + w * w * f(t)[1])]
        n = 40
        for j in range(3):
            for i in range(n + 1):
                t = dt * i / n
                if fabs(value[j](t)) > best[j][0]:
                    best[j] = (fabs(value[j](t)), k * dt + t)
            for i in range(n):
                a, b = dt * i / n, dt * (i + 1) / n
                if slope[j](a) * slope[j](b) < 0:
                    r = findroot(slope[j], (a, b), solver='anderson')
                    if fabs(value[j](r)) > best[j][0]:
                        best[j] = (fabs(value[j](r)), k * dt + r)
        q, v = f(dt)[0], f(dt)[1]
    return best


def main():
    ug = record()
    with open(os.path.join(ROOT, 'tests/records/sine_1.7hz.txt'), 'w') as out:
        out.write('# 0.3 g at 1.7 Hz sampled every 0.02 s (tools/peak_reference.py), m/s2\n')
        for i, a in enumerate(ug):
            out.write('%.2f %.17g\n' % (i * STEP, a))
    w = [2 * pi * mpf(f) for f in FREQ]
    with open(os.path.join(ROOT, 'tests/peak_reference.tsv'), 'w') as out:
        out.write('# Exact peaks between samples (tools/peak_reference.py, 50 digits): answers, then per mass\n')
        out.write('# and quantity (displacement, velocity, total acceleration) the peak and its time.\n')
        answers = '2 1 0 1 %s 0 %s %s %s 0 0 0 0' % (mp.nstr(w[0]**2, 20), mp.nstr(w[1]**2, 20), ZETA[0], ZETA[1])
        out.write('answers\t%s\n' % answers)
        for m in range(2):
            k = float(mp.nstr(w[m]**2, 20))
            wm = sqrt(mpf(k))
            for j, (size, at) in enumerate(crests(wm, mpf(ZETA[m]), ug)):
                out.write('peak\t%s\t%d\t%s\t%s\n' % (['displacement', 'velocity', 'acceleration'][j], m + 1,
                                                     mp.nstr(size, 30), mp.nstr(at, 30)))


if __name__ == '__main__':
    main()
