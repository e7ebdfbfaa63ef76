#!/usr/bin/env python3
"""The exact step of one mode at 50 digits, for tests/modal_step_reference.tsv.

For q'' + 2 z w q' + w^2 q = p(t), p linear from p0 to p1 over a step of h seconds,
    q(h) = qq q + qv v + q0 p0 + q1 p1,   v(h) = vq q + vv v + v0 p0 + v1 p1.
Written out here from the roots s1, s2 of s^2 + 2 z w s + w^2 (complex below critical damping;
at a double root the roots are split by 1e-70 w, which moves nothing within 50 digits), the
particular solutions of a constant load (1/w^2) and of a ramp t (t/w^2 - 2 z/w^3), and the
double integral of the load for w = 0. The sums cancel many digits where w h is small, so the
work is done at 200 digits and 50 written. Steps whose coefficients leave double range (a
mode fed energy over many periods) are not written: no double can hold them.

    /usr/bin/python3 tools/modal_step_reference.py      # Debian's python3-mpmath; seconds
"""
import os
from mpmath import mp, mpf, mpc, sqrt, exp, nstr, re, fabs

mp.dps = 200
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
OMEGA_H = ['1e-6', '1e-3', '0.1', '1', '3.14159', '10', '100', '1000', '1e4']
ZETA = ['0', '0.05', '0.5', '1', '2', '-0.05', '-1']
OMEGA = '7.5'  # rad/sec; h = omega h / omega, a double


def step(w, z, h):
    if w == 0:
        return [1, h, h * h / 3, h * h / 6, 0, 1, h / 2, h / 2]
    d = z * z - 1
    root = sqrt(mpc(d)) if d != 0 else mpf('1e-70')
    s1, s2 = w * (-z + root), w * (-z - root)
    e1, e2 = exp(s1 * h), exp(s2 * h)
    qq = (s1 * e2 - s2 * e1) / (s1 - s2)
    qv = (e1 - e2) / (s1 - s2)
    vq = -w * w * qv
    vv = (s1 * e1 - s2 * e2) / (s1 - s2)
    # From rest: a unit constant load, and the ramp t.
    Q0, V0 = (1 - qq) / (w * w), qv
    a, b = -2 * z / w ** 3, 1 / (w * w)  # the ramp's particular solution at t = 0: q, q'
    Q1 = h / (w * w) - 2 * z / w ** 3 - (qq * a + qv * b)
    V1 = 1 / (w * w) - (vq * a + vv * b)
    return [re(x) for x in (qq, qv, Q0 - Q1 / h, Q1 / h, vq, vv, V0 - V1 / h, V1 / h)]


def main():
    rows = []
    w = mpf(OMEGA)
    for wh in OMEGA_H:
        h = mpf(float(wh) / float(OMEGA))  # the double the program is given
        for z in ZETA:
            c = step(w, mpf(float(z)), h)  # the double the program is given
            if max(fabs(x) for x in c) > mpf('1e300'):
                continue
            rows.append((OMEGA, z, repr(float(h)), c))
        rows.append(('0', '0.05', repr(float(h)), step(mpf(0), mpf('0.05'), h)))
    path = os.path.join(ROOT, 'tests', 'modal_step_reference.tsv')
    with open(path, 'w') as out:
        out.write('# The exact modal step (tools/modal_step_reference.py, 50 digits): omega, zeta, h,\n')
        out.write('# then qq qv q0 q1 vq vv v0 v1 as ground/ground.h names them.\n')
        for w_text, z, h, c in rows:
            out.write('\t'.join([w_text, z, h] + [nstr(x, 50, strip_zeros=False) for x in c]) + '\n')
    print(len(rows), 'rows written to', path)


main()
