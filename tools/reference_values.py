#!/usr/bin/python3
"""Writes tests/reference.tsv: the exact answers, to 17 significant digits, for every golden case,
the shipped examples and the hard models listed below, computed at 60 digits with mpmath from the
typed decimals (English masses divided by 386 exactly). It shares no code with the program: the
eigenproblem is solved from det(K - lambda M) = 0 and the null vector of K - lambda M, the history
from the closed-form damped oscillator of each mode. Only the time grid follows the program's own
arithmetic (an extended-precision quotient rounded to double), since the grid is a choice, not a
result. Run once, by hand, after a change of rule: python3 tools/reference_values.py; with case names,
python3 tools/reference_values.py NAME..., it recomputes those alone in the table as it stands.
Needs Debian's python3-mpmath. CI reads the committed table and never runs this."""
import math
import os
import re
import sys

from mpmath import mp, mpf, sqrt, cos, sin, exp, pi, floor, nint, nstr, fabs, ldexp

mp.dps = 60
EPS = mpf(2) ** -52
DBL_MAX = (2 - mpf(2) ** -52) * mpf(2) ** 1023
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

# Models beyond the golden set: thresholds at their boundaries, with an input on each side where
# the program makes a choice, and the hard cases a closed form gets wrong.
EXTRA = [
    # name, answers, command-line arguments
    ("gap_below_rounding", "2 1 0 1 1 1e-15 1 0.05 0.05 0 0 1 0", ""),
    ("gap_coupled_mass", "2 1 0.5 1 1.5 0.75 1.5000000000000004 0.05 0.05 0 0 1 0", ""),
    ("gap_heavy_mass_2", "2 1 0 100 1 4e-14 100 0.05 0.05 0 0 1 0", ""),  # twice the bound
    ("gap_light_mass_2", "2 0.99 0 0.25 0.99 8e-16 0.25 0.05 0.05 0 0 1 0", ""),  # 0.91 of it
    ("gap_coupled_masses", "2 1 1 2 1 1.0000000000000055 2 0.05 0.05 0 0 1 0", ""),  # 0.88 of it
    ("snap_with_k12_squared", "2 1 0 1 1.0 -0.16439898730535712 0.02702702702702703 0.05 0.05 0 0 1 0", ""),
    ("spring_k22_negative", "2 1 0 1 0 0 -1 0.05 0.05 0 0 1 0", ""),
    ("coupling_1e-160", "2 1 0 1 1 -1e-160 2 0 0 0 0 1 0", ""),
    ("scale_from_m22_k22", "2 1e-300 0 1e300 1e-300 0 1e300 0.05 0.05 0 0 1 1", ""),
    ("scale_coupled_m22_k22", "2 1e-200 1e-201 1e100 1e-200 -1e-201 3e100 0.05 0.05 0 0 1 1", ""),
    ("scale_heavy_mass_2", "2 1e-100 0 1e100 1e-100 -1e-101 3e100 0.05 0.05 0 0 1 1", ""),
    ("scale_stiff_mass_2", "2 1 0 1e200 1 -1e99 3e200 0.05 0.05 0 0 1 1", ""),
    ("order_one_third", "2 3 0 1 1 0 0.3333333333333333 0.05 0.05 0 0 1 1", ""),
    ("growth_beyond_critical", "2 1 0 1 2 -1 2 0.05 -1.234567e6 0 0 1 0", "--duration=0.001"),
    ("growth_near_double_max", "2 1 0 1 1 0 4 -0.46 0.05 0 0 1e290 0", ""),  # peaks at 1.15e305
    ("overdamped_far", "2 1 0 1 2 -1 2 0.05 2e4 1 1 1 1", ""),
    ("overdamped_near_critical", "2 1 0 1 2 -1 2 1.0000001 0.05 0 1 1 0", ""),
    ("overdamped_slow_root", "2 1 0 1 2 -1 2 1e6 0.05 0 0 1 1", ""),  # v = s1 x, s1 = -omega / 2e6
    ("ratio_59", "2 1 0 1 23409 0 81486729 0.05 0.05 0 0 1 0", ""),
    ("ratio_5", "2 1 0 1 29643.154541015625 0 741078.863525390625 0.05 0.05 0 0 1 0", ""),
    ("shorter_than_a_step", "1 386 0 772 200 -100 100 0.05 0.05 0 0 1 0", "--duration=0.001"),
    ("free_free_duration", "2 1 0 1 1 -1 1 0.05 0.05 0 0 1 0", "--duration=2"),
    ("diag_1_1e300", "2 1 0 1e300 1 -1 1e300 0.05 0.05 0 0 1 0", ""),
    ("close_beat", "2 1 0 1 1 1e-13 1 0 0 0 0 1 0", ""),
    ("at_rest_growing", "2 1 0 1 2 -1 2 5 -3 0 0 0 0", ""),
    ("tiny_state_growing", "2 1 0 1 1e4 0 4e4 -0.5 -0.5 0 0 1e-200 0", "--duration=20"),
    ("benchmark_stiff_soft", "2 1 0 1.5e-7 2 -1 1 0.02 0.02 0 0 1 1", ""),
    # det K a few rounding units from zero, in units of eps (|k11 k22| + k12^2): refused below -8,
    # a free mass from -8 to 8 (dropping k12^2 from the tolerance halves it here), elastic above.
    ("det_k_minus_9.2", "2 1 0 1 1.0 -0.7346422332836298 0.5396992109239569 0.05 0.05 0 0 1 0", ""),
    ("det_k_minus_6.9", "2 1 0 1 1.0 -0.2940549708786809 0.0864683258984616 0.05 0.05 0 0 1 0", ""),
    ("det_k_plus_5.1", "2 1 0 1 1.0 -0.2940549708786809 0.08646832589846205 0.05 0.05 0 0 1 0", ""),
    ("det_k_plus_9.4", "2 1 0 1 1.0 -0.7346422332836298 0.5396992109239613 0.05 0.05 0 0 1 0", ""),
    # Masses 1e528 apart: mode 2's ratio of mass 1 to mass 2 is -1.4e-415 (zero in double) and
    # -1.4e-315 (subnormal), yet mass 1's own unit-mass component (-4.5e-284, -4.5e-184) times
    # 1e265 outweighs mass 2's share of the modal state.
    ("ratio_underflows", "2 1e265 0 1e-263 3e263 -1e-151 1e-264 0.05 0.05 0 0 1 1", ""),
    ("ratio_subnormal", "2 1e265 0 1e-263 3e263 -1e-51 1e-264 0.05 0.05 0 0 1 1", ""),
    # A mass of 1e300 kg displaced (and moving) 1e10: M d is beyond double range, the modal state
    # P^T M d (1e160) and every response value are not.
    ("heavy_mass_far_out", "2 1 0 1e300 1 0 2e300 0.05 0.05 0 0 1 1e10", ""),
    ("heavy_mass_far_out_coupled", "2 1 0 1e300 1 -1e140 3e300 0.05 0.05 0 1e10 1 1e10", ""),
    # Mode 1 moves the heavy mass 2 by about 1e-311, below the normal doubles, yet through its
    # 1e300 that motion outweighs mass 1's own share of the modal state.
    ("mode_below_normal", "2 1e-300 0 1e300 1e-300 -1e-180 3e300 0.05 0.05 0 0 1 1", ""),
]
# Lines of the benchmark's disp.out (1-based) where a lower root good to nine digits once moved the fifth digit.
NAMED_LINES = {"benchmark_stiff_soft": [19780, 20924, 24011]}
# Cases that the program gets wrong today, each with the defect; the test expects them to fail.
AWAITING = {}
# What stderr says for each model that stops before its history.
PHRASE = {"mass": "mass matrix is not positive definite", "stiffness": "stiffness matrix is not positive semi-definite",
          "spring": "stiffness matrix is zero", "growth": "grows beyond double range", "steps": "too far apart",
          "underflow": "too far apart in size for double precision"}
DBL_MIN = mpf(2) ** -1022


def rd(x, bits=53):
    """x rounded to nearest with `bits` significant bits (53: double, 64: x87 long double)."""
    if x == 0:
        return mpf(0)
    with mp.workprec(bits):
        return +x


def parse_answers(text):
    words = text.split()
    return words


def model(words):
    unit = int(words[0])
    # Each answer as the program holds it: the nearest double, English masses that double
    # divided by 386 and rounded again. All that follows is exact for these data.
    v = [rd(mpf(w)) for w in words[1:13]]
    mscale = mpf(386) if unit == 1 else mpf(1)
    m11, m12, m22 = rd(v[0] / mscale), rd(v[1] / mscale), rd(v[2] / mscale)
    return dict(unit=unit, mscale=mscale, m=[[m11, m12], [m12, m22]], k=[[v[3], v[4]], [v[4], v[5]]],
                zeta=[v[6], v[7]], vi=[v[8], v[9]], di=[v[10], v[11]])


def eigen(M, K):
    """Exact eigenvalues and mass-normalised modes, and which rule decides the printed ones."""
    (m11, m12), (_, m22) = M
    (k11, k12), (_, k22) = K
    a = m11 * m22 - m12 * m12
    b = -(m11 * k22 + m22 * k11) + 2 * m12 * k12
    c = k11 * k22 - k12 * k12
    disc = b * b - 4 * a * c
    hi = (-b + sqrt(max(disc, 0))) / (2 * a)
    lo = c / (a * hi) if hi != 0 else mpf(0)
    rule = "exact"
    # A det K within the rounding of its own terms is a free mass: the lower eigenvalue is zero.
    if c != 0 and fabs(c) <= 8 * EPS * (fabs(k11 * k22) + k12 * k12):
        lo, rule = mpf(0), "singular-K"
    lam = [lo, hi]
    if m12 == 0 and k12 == 0:
        first = k11 * m22 <= k22 * m11  # mass 1 first, also for equal ratios
        e = [[mpf(1), mpf(0)], [mpf(0), mpf(1)]]
        modes = [e[0], e[1]] if first else [e[1], e[0]]
        lam = [k11 / m11, k22 / m22] if first else [k22 / m22, k11 / m11]
        if k11 * m22 == k22 * m11:
            rule = "degenerate"
    else:
        # Gap of C = L^-1 K L^-T against what half an ulp in every typed entry moves it by.
        l11, r = sqrt(m11), m12 / m11
        l22 = sqrt(a / m11)
        n12 = m11 * k12 - m12 * k11
        c11, c12 = k11 / m11, n12 / (m11 * l11 * l22)
        c22 = (m11 * (m11 * k22 - m12 * k12) - m12 * n12) / (m11 * a)
        gap = sqrt((c11 - c22) ** 2 + 4 * c12 ** 2)
        a11, a12, a22 = fabs(k11) + hi * m11, fabs(k12) + hi * fabs(m12), fabs(k22) + hi * m22
        g11, g12 = a11 / m11, (fabs(r) * a11 + a12) / (l11 * l22)
        g22 = (r * r * a11 + 2 * fabs(r) * a12 + a22) / (l22 * l22)
        if not gap > 4 * EPS * (g11 + 2 * g12 + g22):
            rule = "degenerate"
            modes = [[mpf(1), mpf(0)], [-r, mpf(1)]]
        else:
            modes = []
            for l in lam:
                r1 = (k11 - l * m11, k12 - l * m12)
                r2 = (k12 - l * m12, k22 - l * m22)
                row = r1 if fabs(r1[0]) + fabs(r1[1]) >= fabs(r2[0]) + fabs(r2[1]) else r2
                modes.append([-row[1], row[0]])
    norm = []
    for p in modes:
        if p[1] < 0 or (p[1] == 0 and p[0] < 0):
            p = [-p[0], -p[1]]
        mm = p[0] * (m11 * p[0] + m12 * p[1]) + p[1] * (m12 * p[0] + m22 * p[1])
        norm.append([p[0] / sqrt(mm), p[1] / sqrt(mm)])
    raw = []
    for i, p in enumerate(norm):
        ratio = p[0] / p[1] if p[1] != 0 else None
        # A ratio whose square leaves double range is shown as (1, 0): a mode all but on mass 1,
        # normalised with the sign it is shown with (mass 1 positive).
        if ratio is None or ratio * ratio > DBL_MAX:
            raw.append([mpf(1), mpf(0)])
            if p[0] < 0:
                norm[i] = [-p[0], -p[1]]
        else:
            raw.append([ratio, mpf(1)])
    return lam, raw, norm, rule


def physical(md):
    M, K = md["m"], md["k"]
    if not (M[0][0] > 0 and M[1][1] > 0 and M[0][0] * M[1][1] - M[0][1] ** 2 > 0):
        return "mass"
    dk = K[0][0] * K[1][1] - K[0][1] ** 2
    tol = 8 * EPS * (fabs(K[0][0] * K[1][1]) + K[0][1] ** 2)
    if not (K[0][0] >= 0 and K[1][1] >= 0 and dk >= -tol):
        return "stiffness"
    if K[0][0] == 0 and K[0][1] == 0 and K[1][1] == 0:
        return "spring"
    return None


class Mode:
    """q'' + 2 zeta omega q' + omega^2 q = 0 with q(0) = A, q'(0) = V, in closed form."""

    def __init__(self, omega, zeta, A, V):
        self.w, self.z, self.A, self.V = omega, zeta, A, V
        if omega == 0:
            self.kind = "drift"
        elif fabs(zeta) < 1:
            self.kind = "osc"
            self.wd = omega * sqrt(1 - zeta * zeta)
            self.B = (zeta * omega * A + V) / self.wd
        elif fabs(zeta) == 1:
            self.kind = "crit"
            self.s = -zeta * omega
        else:
            self.kind = "aper"
            root = sqrt(zeta * zeta - 1)
            s1, s2 = omega * (-zeta + root), omega * (-zeta - root)
            self.s1, self.s2 = s1, s2
            self.c2 = (V - s1 * A) / (s2 - s1)
            self.c1 = A - self.c2

    def size(self, t):
        """A bound on |q| and on |q'| / omega, |q''| / omega^2 times its growth up to t."""
        grow = exp(max(0, -self.z * self.w * t)) if self.kind == "osc" else 1
        if self.kind == "aper":
            grow = exp(max(0, self.s1 * t))
        return (fabs(self.A) + fabs(self.V) * (t + 1 / max(self.w, 1e-300) if self.w else 1 + t)) * grow * 4

    def at(self, t):
        if self.kind == "drift":
            return self.A + self.V * t, self.V, mpf(0)
        if self.kind == "osc":
            E = exp(-self.z * self.w * t)
            C, S = cos(self.wd * t), sin(self.wd * t)
            q = E * (self.A * C + self.B * S)
            dq = E * ((self.B * self.wd - self.z * self.w * self.A) * C - (self.A * self.wd + self.z * self.w * self.B) * S)
        elif self.kind == "crit":
            E = exp(self.s * t)
            B = self.V - self.s * self.A
            q = E * (self.A + B * t)
            dq = E * (B + self.s * (self.A + B * t))
        else:
            e1, e2 = exp(self.s1 * t), exp(self.s2 * t)
            q = self.c1 * e1 + self.c2 * e2
            dq = self.c1 * self.s1 * e1 + self.c2 * self.s2 * e2
        return q, dq, -2 * self.z * self.w * dq - self.w ** 2 * q


def grid(omega, duration):
    """The program's time grid: step T2/32 and twelve periods of the lower (else the elastic)
    mode, each quotient carried to 64 bits and stored as a double; the count truncated, or with
    --duration the whole steps in it and one line more."""
    tpi = rd(2 * pi)
    w = [rd(x) for x in omega]
    dt = rd(rd(rd(1 / rd(w[1] / tpi, 64), 64) / 32, 64))
    rigid = w[0] == 0
    dur = rd(mpf(duration)) if duration else rd(rd(12 / rd(w[1 if rigid else 0] / tpi, 64), 64))
    q = rd(dur / dt, 64)
    if not q < 2 ** 31:
        return dt, dur, None, rigid
    if duration:
        # A record asked for runs to its duration inclusive: n whole steps and the line at n dt,
        # a quotient within four units in the last place of a whole number being that number.
        n = int(nint(q))
        whole = n if abs(q - n) <= 4 * mpf(2) ** -52 * n else int(floor(q))
        return dt, dur, whole + 1, rigid
    steps = int(floor(q))
    return dt, dur, max(steps, 1), rigid


def lines_at(modes, P, mscale, t):
    """Displacement, velocity and acceleration of both masses at t. A value that cancels to
    within the working precision of its modal terms' amplitudes is zero (a mass at rest, a
    velocity at release), not the noise of the last of sixty digits."""
    q = [m.at(t) for m in modes]
    out = []
    for f in range(3):
        row = []
        for i in range(2):
            x = P[i][0] * q[0][f] + P[i][1] * q[1][f]
            size = sum(fabs(P[i][r]) * modes[r].size(t) * max(1, modes[r].w) ** f for r in range(2))
            row.append(mpf(0) if fabs(x) <= size * mpf(10) ** (15 - mp.dps) else x)
        out.append(row)
    out[2] = [x / mscale for x in out[2]]
    return out


class FloatMode:
    """The same oscillator in doubles, to find peaks and crossings of a long record quickly."""

    def __init__(self, m):
        self.m = m
        self.kind = m.kind
        g = lambda x: float(x)
        self.w, self.z, self.A, self.V = g(m.w), g(m.z), g(m.A), g(m.V)
        if m.kind == "osc":
            self.wd, self.B = g(m.wd), g(m.B)
        elif m.kind == "crit":
            self.s = g(m.s)
        elif m.kind == "aper":
            self.s1, self.s2, self.c1, self.c2 = g(m.s1), g(m.s2), g(m.c1), g(m.c2)

    def at(self, t):
        try:
            if self.kind == "drift":
                return self.A + self.V * t, self.V, 0.0
            if self.kind == "osc":
                E = math.exp(-self.z * self.w * t)
                C, S = math.cos(self.wd * t), math.sin(self.wd * t)
                q = E * (self.A * C + self.B * S)
                dq = E * ((self.B * self.wd - self.z * self.w * self.A) * C - (self.A * self.wd + self.z * self.w * self.B) * S)
            elif self.kind == "crit":
                E = math.exp(self.s * t)
                B = self.V - self.s * self.A
                q, dq = E * (self.A + B * t), E * (B + self.s * (self.A + B * t))
            else:
                e1, e2 = math.exp(self.s1 * t), math.exp(self.s2 * t)
                q = self.c1 * e1 + self.c2 * e2
                dq = self.c1 * self.s1 * e1 + self.c2 * self.s2 * e2
        except OverflowError:
            return math.inf, math.inf, math.inf
        return q, dq, -2 * self.z * self.w * dq - self.w ** 2 * q


def scan(modes, P, mscale, dt, steps):
    """Candidates for the peak of each file and mass (the eight largest steps), the zero
    crossings of displacement, and the first step whose value leaves double range: in 20 digits
    for a short record, in doubles for a long one (the candidates are then evaluated exactly)."""
    import heapq
    top = [[[] for _ in range(2)] for _ in range(3)]
    crossings = [[], []]
    prev = None
    # Doubles neither over- nor underflow in a record that does not grow.
    fast = steps > 40000 or all(m.z >= 0 for m in modes)
    if fast:
        fm = [FloatMode(m) for m in modes]
        fP = [[float(x) for x in row] for row in P]
        fs = float(mscale)
    with mp.workdps(20):
        for s in range(steps):
            t = s * dt
            if fast:
                tf = float(t)
                q = [m.at(tf) for m in fm]
                L = [[fP[i][0] * q[0][f] + fP[i][1] * q[1][f] for i in range(2)] for f in range(3)]
                L[2] = [x / fs for x in L[2]]
                big = any(not abs(x) < 1.7e308 for row in L for x in row)
                if big and any(fabs(x) > DBL_MAX for row in lines_at(modes, P, mscale, t) for x in row):
                    return top, crossings, s
            else:
                L = lines_at(modes, P, mscale, t)
                if any(fabs(x) > DBL_MAX for row in L for x in row):
                    return top, crossings, s
            for f in range(3):
                for i in range(2):
                    item = (abs(L[f][i]), -s)
                    h = top[f][i]
                    if len(h) < 400:
                        heapq.heappush(h, item)
                    elif item > h[0]:
                        heapq.heapreplace(h, item)
            if prev is not None:
                for i in range(2):
                    if (prev[0][i] < 0) != (L[0][i] < 0) and L[0][i] != 0:
                        crossings[i].append(s)
            prev = L
    return top, crossings, None


def fmt(x):
    return "0" if x == 0 else nstr(x, 17, strip_zeros=False, min_fixed=-4, max_fixed=0)


def case_rows(name, answers, args):
    words = answers.split()
    rows = []
    md = model(words)
    mp.dps = 60
    fault = physical(md)
    if fault:
        rows.append((name, "exit", "4", PHRASE[fault]))
        return rows, None
    # Sixty digits, and as many more as the data span decades: modes of masses 1e200 apart
    # cancel that many digits when they are superposed.
    entries = [abs(x) for row in md["m"] + md["k"] for x in row if x != 0]
    mp.dps = 60 + int(mp.log10(max(entries) / min(entries))) if entries else 60
    lam, raw, norm, rule = eigen(md["m"], md["k"])
    # A unit-mass mode component that is not zero but below the normal doubles has lost its
    # digits in any double computation: the program refuses the model.
    if any(x != 0 and fabs(x) < DBL_MIN for p in norm for x in p):
        rows.append((name, "exit", "4", PHRASE["underflow"]))
        return rows, rule
    omega = [sqrt(l) for l in lam]
    M = md["m"]
    duration = args.split("=")[1] if args.startswith("--duration=") else None
    dt, dur, steps, rigid = grid(omega, duration)
    if rule == "degenerate" and not duration and not rigid:
        # Frequencies equal to rounding: twelve periods are 384 steps of T2/32 (a ratio a hair
        # above one), whatever the last bits of two frequencies that should be equal make of it.
        steps = int(floor(384 * omega[1] / omega[0]))
    if steps is None:
        rows.append((name, "exit", "4", PHRASE["steps"]))
        return rows, rule
    P = [[norm[0][0], norm[1][0]], [norm[0][1], norm[1][1]]]  # columns are modes
    mdi = [M[i][0] * md["di"][0] + M[i][1] * md["di"][1] for i in range(2)]
    mvi = [M[i][0] * md["vi"][0] + M[i][1] * md["vi"][1] for i in range(2)]
    modes = []
    for r in range(2):
        A = P[0][r] * mdi[0] + P[1][r] * mdi[1]
        V = P[0][r] * mvi[0] + P[1][r] * mvi[1]
        modes.append(Mode(omega[r], md["zeta"][r], A, V))
    top, crossings, overflow = scan(modes, P, md["mscale"], dt, steps)
    if overflow is not None:
        rows.append((name, "exit", "4", PHRASE["growth"]))
        return rows, rule
    rows.append((name, "exit", "0", "-"))
    tpi = 2 * pi
    L = [M[0][0] + M[0][1], M[1][0] + M[1][1]]
    gamma = [P[0][r] * L[0] + P[1][r] * L[1] for r in range(2)]
    gsize = [fabs(P[0][r] * L[0]) + fabs(P[1][r] * L[1]) for r in range(2)]
    emm = [g * g for g in gamma]
    # Each value with the size of the terms it is formed from: a value that is zero by symmetry
    # (a participation factor, a mode's component) comes out as rounding noise of that size.
    scalar = [("eig1", lam[0], lam[1]), ("eig2", lam[1], lam[1]), ("omega1", omega[0], omega[1]),
              ("omega2", omega[1], omega[1]), ("fn1", omega[0] / tpi, omega[1] / tpi), ("fn2", omega[1] / tpi, omega[1] / tpi)]
    for i in range(2):
        for r in range(2):
            scalar.append(("mode%d%d" % (i + 1, r + 1), raw[r][i], max(fabs(raw[r][0]), fabs(raw[r][1]))))
    for i in range(2):
        for r in range(2):
            scalar.append(("nmode%d%d" % (i + 1, r + 1), P[i][r], max(fabs(P[0][r]), fabs(P[1][r]))))
    total = emm[0] + emm[1]
    scalar += [("gamma1", gamma[0], gsize[0]), ("gamma2", gamma[1], gsize[1]), ("emm1", emm[0], gsize[0] ** 2),
               ("emm2", emm[1], gsize[1] ** 2), ("total", total, gsize[0] ** 2 + gsize[1] ** 2),
               ("pct1", 100 * emm[0] / total, 100 * gsize[0] ** 2 / total),
               ("pct2", 100 * emm[1] / total, 100 * gsize[1] ** 2 / total),
               ("dt", dt, dt), ("dur", dur, dur), ("steps", mpf(steps), 0)]
    for key, v, size in scalar:
        rows.append((name, key, fmt(v), nstr(size, 3)))
    why = ("asked for with --duration" if duration else "twelve periods of mode 2: mode 1 is a rigid-body motion" if rigid
           else "twelve periods of mode 1")
    rows.append((name, "span", "-", why))
    files = ["disp", "velox", "accel"]
    wmax = max(omega)
    at = lambda s: lines_at(modes, P, md["mscale"], s * dt)
    # The size S of a file's values: its largest value, or the modal terms a value is summed
    # from where they are larger (a mass that barely moves, between two modes that cancel there).
    # Each modal coordinate counts at the size of the products P^T M d and P^T M v are summed
    # from: with strongly coupled masses or a stiff-soft pair they cancel many digits.
    amp = [sum(fabs(P[j][r] * mdi[j]) for j in range(2)) + sum(fabs(P[j][r] * mvi[j]) for j in range(2)) /
           (omega[r] if omega[r] else 1) for r in range(2)]
    terms = [max(sum(fabs(P[i][r]) * max(amp[r], modes[r].size(0) / 4) * max(1, modes[r].w) ** f for r in range(2))
                 for i in range(2)) / (md["mscale"] if f == 2 else 1) for f in range(3)]
    # Candidates for each peak: the steps of the cheap scan within twice the rounding of the top.
    cut = [4 * EPS * (4 + wmax * steps * dt) * max(terms[f], max(top[f][0])[0], max(top[f][1])[0]) for f in range(3)]
    near = [[[ms for v, ms in top[f][i] if v >= max(top[f][i])[0] - 2 * cut[f]] for i in range(2)] for f in range(3)]
    exact = [[sorted(((fabs(at(-ms)[f][i]), -ms) for ms in near[f][i]), key=lambda e: (-e[0], e[1]))
              for i in range(2)] for f in range(3)]
    scale = [max(exact[f][0][0][0], exact[f][1][0][0], terms[f]) for f in range(3)]
    for f in range(3):
        rows.append((name, "scale", files[f], fmt(scale[f])))
    # Peaks: the first step of the largest value, and every other step within double rounding
    # of it (the program, working in doubles, may find either).
    for f in range(3):
        for i in range(2):
            best = exact[f][i][0][0]
            first = min(s for x, s in exact[f][i] if x == best)
            allowed = sorted(s for x, s in exact[f][i]
                             if x >= best - 2 * EPS * (4 + wmax * s * dt) * scale[f] and s != first)
            if best == 0:
                allowed = []  # a mass at rest: the first line holds the (zero) peak
            elif best <= 2 * EPS * (4 + wmax * steps * dt) * scale[f]:
                allowed = ["*"]  # a column below the rounding of its file: any line may hold it
            rows.append((name, "peak", "%s %d" % (files[f], i + 1),
                         "%s %d %s" % (fmt(best), first, ",".join(map(str, allowed)) or "-")))
    # History lines: the first and last few, evenly spread lines between, and the lines on
    # either side of zero crossings of the displacements (the seeded random cases get fewer).
    few = name.startswith("random_")
    between, per_mass = (10, 6) if few else (24, 16)
    chosen = set(range(min(3, steps))) | {max(steps - 2, 0), steps - 1}
    chosen |= {round(j * (steps - 1) / (between + 1)) for j in range(1, between + 1)}
    for i in range(2):
        cs = crossings[i]
        if len(cs) > per_mass:
            cs = [cs[round(j * (len(cs) - 1) / (per_mass - 1))] for j in range(per_mass)]
        for s in cs:
            chosen |= {s - 1, s}
    for line in NAMED_LINES.get(name, []):
        chosen |= {line - 2, line - 1, line}
    for s in sorted(x for x in chosen if 0 <= x < steps):
        L = at(s)
        rows.append((name, "line", str(s), " ".join(fmt(x) for x in [s * dt] + L[0] + L[1] + L[2])))
    return rows, rule


def golden_cases():
    out = []
    with open(os.path.join(ROOT, "tests/golden/cases.txt")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            out.append((fields[0], fields[4].replace("\\n", " ").strip(), ""))
    return out


def example_cases(known):
    out = []
    folder = os.path.join(ROOT, "examples")
    for fn in sorted(os.listdir(folder)):
        with open(os.path.join(folder, fn)) as f:
            text = " ".join(re.sub(r"#.*", "", l) for l in f)
        answers = " ".join(text.split())
        if answers not in known:
            out.append(("example_" + fn[:-4], answers, ""))
    return out


def main():
    cases = golden_cases()
    cases += example_cases({a for _, a, _ in cases})
    cases += EXTRA
    if len(sys.argv) > 1:
        return only(cases, sys.argv[1:])
    body, rules = [], []
    for name, answers, args in cases:
        if len(answers.split()) != 13:
            continue  # a dialogue case (an answer too many): the golden set holds it
        print(name, file=sys.stderr)
        rows, rule = case_rows(name, answers, args)
        rules.append("case\t%s\t%s\t%s\t%s" % (name, rule or "exact", args or "-", answers))
        body += ["\t".join(r) for r in rows]
    head = open(os.path.join(ROOT, "tools/reference_header.txt")).read()
    awaiting = ["awaiting\t%s\t%s" % kv for kv in AWAITING.items()]
    with open(os.path.join(ROOT, "tests/reference.tsv"), "w") as f:
        f.write(head + "\n".join(awaiting + rules + body) + "\n")


def only(cases, names):
    """Recomputes the named cases alone and puts their records into the table as it stands, each
    where a full run would write it: a few new models without the five minutes of all of them."""
    path = os.path.join(ROOT, "tests/reference.tsv")
    lines = open(path).read().split("\n")
    table = [l for l in lines if l and not l.startswith("#")]
    named = set(names)
    unknown = named - {n for n, _, _ in cases}
    if unknown:
        sys.exit("not a case: " + " ".join(sorted(unknown)))
    old_rules = {l.split("\t")[1]: l for l in table if l.startswith("case\t")}
    old_body = {}
    for l in table:
        if not l.startswith("case\t") and not l.startswith("awaiting\t"):
            old_body.setdefault(l.split("\t")[0], []).append(l)
    body, rules = [], []
    for name, answers, args in cases:
        if len(answers.split()) != 13:
            continue
        if name in named:
            print(name, file=sys.stderr)
            rows, rule = case_rows(name, answers, args)
            rules.append("case\t%s\t%s\t%s\t%s" % (name, rule or "exact", args or "-", answers))
            body += ["\t".join(r) for r in rows]
        elif name in old_rules:
            rules.append(old_rules[name])
            body += old_body.get(name, [])
    awaiting = ["awaiting\t%s\t%s" % kv for kv in AWAITING.items()]
    head = open(os.path.join(ROOT, "tools/reference_header.txt")).read()
    with open(path, "w") as f:
        f.write(head + "\n".join(awaiting + rules + body) + "\n")


if __name__ == "__main__":
    main()
