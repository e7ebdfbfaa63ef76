#!/usr/bin/env python3
"""Peaks of single oscillators under a record at 50 digits, for tests/record_spectrum_reference.tsv.

Each oscillator q'' + 2 z w q' + w^2 q = -ug(t), at rest at t = 0, with ug linear between the
record's samples, is solved in closed form step by step in mpmath at 50 digits: within a step
q = qp + c1 exp(l1 tau) + c2 exp(l2 tau), qp the particular solution of a linear load and l1, l2
the roots of l^2 + 2 z w l + w^2 (complex below critical damping, l1 = l2 perturbed by nothing:
z = 1 is avoided). Each step is sampled at 16 points; where the derivative of |q|, |q'| or the
total acceleration -(2 z w q' + w^2 q) changes sign near the best value so far, the crest is
found by bisection on the derivative to 40 digits. Shares no code with the program (Debian's
python3-mpmath):

    /usr/bin/python3 tools/record_spectrum_reference.py > tests/record_spectrum_reference.tsv
"""
import sys
from mpmath import mp, mpf, mpc, exp, sqrt, pi, fabs

mp.dps = 50
RECORD = "examples/elcentro-1940-ns.txt"
OSCILLATORS = [("0.1", "0.02"), ("0.05", "0.05"), ("0.5", "0.02"), ("0.3", "0"), ("0.2", "1.5"), ("0.1", "3")]
POINTS = 16


def read_record(path):
    t, a = [], []
    for line in open(path):
        f = line.split('#')[0].split()
        if len(f) == 2:
            t.append(mpf(f[0]))
            a.append(mpf(f[1]))
    h = (t[-1] - t[0]) / (len(t) - 1)
    return h, a


def solve(T, z, h, acc):
    w = 2 * pi / T
    c, w2 = 2 * z * w, w * w
    disc = sqrt(mpc(z * z - 1))
    l1, l2 = -z * w + w * disc, -z * w - w * disc

    def piece(q0, v0, p0, s):
        # The solution over a step from (q0, v0) under p = p0 + s tau: functions of tau.
        qp0, dqp = p0 / w2 - c * s / (w2 * w2), s / w2
        c2 = ((v0 - dqp) - l1 * (q0 - qp0)) / (l2 - l1)
        c1 = (q0 - qp0) - c2

        def at(tau):
            e1, e2 = exp(l1 * tau), exp(l2 * tau)
            q = (qp0 + dqp * tau + c1 * e1 + c2 * e2).real
            v = (dqp + l1 * c1 * e1 + l2 * c2 * e2).real
            a = (l1 * l1 * c1 * e1 + l2 * l2 * c2 * e2).real  # q''
            j = (l1 ** 3 * c1 * e1 + l2 ** 3 * c2 * e2).real  # q'''
            return q, v, a, j
        return at

    def responses(state):
        q, v, a, j = state
        # values and their derivatives: q, q', total acceleration -(c q' + w^2 q)
        return [(q, v), (v, a), (-(c * v + w2 * q), -(c * a + w2 * v))]

    best = [(mpf(0), mpf(0))] * 3
    q, v = mpf(0), mpf(0)
    for i in range(len(acc) - 1):
        p0, p1 = -acc[i], -acc[i + 1]
        s = (p1 - p0) / h
        f = piece(q, v, p0, s)
        taus = [h * k / POINTS for k in range(POINTS + 1)]
        vals = [responses(f(t)) for t in taus]
        for r in range(3):
            for k in range(POINTS + 1):
                y = fabs(vals[k][r][0])
                if y > best[r][0]:
                    best[r] = (y, i * h + taus[k])
            for k in range(POINTS):
                (y0, d0), (y1, d1) = vals[k][r], vals[k + 1][r]
                # a crest of |f| where f f' changes sign from + to -
                g0, g1 = y0 * d0, y1 * d1
                if not (g0 > 0 and g1 < 0):
                    continue
                if max(fabs(y0), fabs(y1)) < mpf("0.98") * best[r][0]:
                    continue
                lo, hi = taus[k], taus[k + 1]
                for _ in range(140):
                    mid = (lo + hi) / 2
                    y, d = responses(f(mid))[r]
                    if y * d > 0:
                        lo = mid
                    else:
                        hi = mid
                y = fabs(responses(f(lo))[r][0])
                if y > best[r][0]:
                    best[r] = (y, i * h + lo)
        q, v = f(h)[0], f(h)[1]
    return w, best


def main():
    h, acc = read_record(RECORD)
    print("# Peaks of single oscillators under %s (values in g, g sec, g sec^2; times in sec), 50-digit"
          % RECORD)
    print("# closed-form solution, written by tools/record_spectrum_reference.py; do not edit.")
    print("# period\tdamping\tD\tD_time\tvelocity\tvelocity_time\ttotal_acceleration\ttotal_time")
    for T, z in OSCILLATORS:
        w, best = solve(mpf(T), mpf(z), h, acc)
        row = [T, z]
        for y, t in best:
            row += [mp.nstr(y, 25), mp.nstr(t, 20)]
        print("\t".join(row))
        sys.stdout.flush()


main()
