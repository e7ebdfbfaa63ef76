#!/usr/bin/env python3
"""Writes tests/fuzz/: records, spectra and answers files at and past the edges of the readers'
rules, hand-made, and mangled copies of sound ones (bytes flipped, numbers beyond double range,
control bytes, lines cut, doubled or dropped), from a fixed seed. Run by hand when the corpus is
to grow; the test GroundRun.EveryFuzzCorpusFileEndsWithAStatusAndTextOnStderr feeds each file to
the program."""
import os
import random

repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
root = os.path.join(repo, 'tests', 'fuzz')
random.seed(40)

PEER = ("PEER NGA STRONG MOTION DATABASE RECORD\nIMPERIAL VALLEY 5/19/40, EL CENTRO, 180\n"
        "ACCELERATION TIME HISTORY IN UNITS OF G\n")
records = {
    'two_columns.txt': "# t a\n0 0\n0.02 0.1\n0.04 -0.2\n0.06 0.05\n0.08 0\n",
    'at2_keyed.at2': PEER + "NPTS=    7, DT=   .0200 SEC\n  .1000E-02  .2000E-02  .3000E-02  .4000E-02  .5000E-02\n -.1000E-02  .2000E-02\n",
    'at2_plain.at2': PEER + "6 0.01 NPTS, DT\n1e-3 2e-3 3e-3\n4e-3 5e-3 6e-3\n",
    'at2_npts_beyond_long.at2': PEER + "NPTS= 99999999999999999999999, DT= .02 SEC\n 1 2\n",
    'at2_npts_negative.at2': PEER + "NPTS= -5, DT= .02 SEC\n 1 2\n",
    'at2_dt_tiny.at2': PEER + "NPTS= 3, DT= 1e-300 SEC\n 1 2 3\n",
    'at2_dt_huge.at2': PEER + "NPTS= 3, DT= 1e300 SEC\n 1 2 3\n",
    'at2_header_cut.at2': PEER,
    'at2_values_short.at2': PEER + "NPTS= 9, DT= .02 SEC\n 1 2 3\n",
    'exponent_overflow.txt': "0 0\n0.5e-99999999999999999999 0.1\n0.02 1e99999999999999999999\n",
    'times_near_max.txt': "0 0\n1e300 1\n2e300 0\n",
    'times_tiny.txt': "0 0\n1e-300 1\n2e-300 0\n",
    'times_span_beyond.txt': "-1.7e308 0\n0 0\n1.7e308 0\n",
    'times_denormal.txt': "4e-324 0\n1e-323 1\n1.5e-323 0\n",
    'times_negative.txt': "-0.04 0\n-0.02 1\n0 0\n0.02 1\n",
    'values_near_max.txt': "0 0\n1 1.7976931348623157e308\n2 -1.7976931348623157e308\n",
    'values_beyond.txt': "0 0\n1 2e308\n",
    'nan_inf.txt': "0 nan\n0.02 inf\n",
    'hex.txt': "0 0\n0x10 0\n",
    'control_bytes.txt': "0 0\n0.02 \x1b[2K\x07\x7f\n",
    'crlf_comments.txt': "# header\r\n0 0\r\n0.02 0.5 # peak\r\n\r\n0.04 -0.25",
    'cr_only.txt': "0 0\r0.02 0.5\r0.04 0\r",
    'words.txt': "Time (s)  Accel (g)\n0 0\n0.02 1\n",
    'bom.txt': "\xef\xbb\xbf0 0\n0.02 1\n",
    'latin1_comment.txt': "# Aceleraci\xf3n\n0 0\n0.02 1\n",
    'uneven.txt': "0 0\n0.02 0.1\n0.04 0.2\n0.07 0.1\n0.08 0\n",
    'drift.txt': "0 0\n0.020 0\n0.040 0\n0.060 0\n0.081 0\n0.102 0\n0.123 0\n0.144 0\n",
    'leading_zeros.txt': "0.06 0.1\n0.08 -0.3\n0.1 0\n",
    'one_sample.txt': "0 1\n",
    'empty.txt': "",
    'only_comments.txt': "# nothing\n\n   \n# here\n",
    'zero_byte.txt': "0 0\n0.02 \x00 1\n",
    'signs_and_commas.txt': "+0, +0\n+0.02, -1\n,0.04,,2\n",
    'many_digits.txt': "0 0\n0.020000000000000000000000000001 123456789012345678901234567890\n",
    'three_numbers.txt': "0 0 0\n",
    'duplicated_time.txt': "0 0\n0.02 1\n0.02 1\n",
}
spectra = {
    'design.txt': "# T A\n0.0 0.4\n0.5 1.0\n2.0 0.5\n5 0.2\n",
    'words.txt': "T\tSa\n0 1\n10 1\n",
    'nan.txt': "0 nan\n10 1\n",
    'negative.txt': "0 1\n10 -1\n",
    'repeat.txt': "0 1\n1 1\n1 2\n",
    'near_max.txt': "0 1e307\n10 1e307\n",
    'one_point.txt': "1 1\n",
    'crlf.txt': "0 1\r\n10 1\r\n",
    'zero_byte.txt': "0 1\n\x00\n",
    'control_bytes.txt': "0 1\n\x1b]0;title\x07 1\n",
    'exponent_overflow.txt': "0 1\n1e99999999999999999999 1\n",
    'narrow.txt': "1.0 1\n1.0000000000000002 1\n",
}
answers = {
    'english.txt': "1 386 0 772 200 -100 100 0.05 0.05 0 0 1 0\n",
    'words.txt': "one 386 0 772 200 -100 100 0.05 0.05 0 0 1 0\n",
    'control_bytes.txt': "2 1 0 1 2 -1 2 0.05\x1b[2K 0.02 0 0 1 0\n",
    'near_max.txt': "2 1e308 0 1e308 1.7e308 -1e308 1.7e308 0.05 0.02 1e308 0 1e308 0\n",
    'tiny.txt': "2 1e-300 0 1e-300 2e-300 -1e-300 2e-300 0.05 0.02 0 0 1e-300 0\n",
    'nan.txt': "2 nan 0 1 2 -1 2 0.05 0.02 0 0 1 0\n",
    'fourteen.txt': "2 1 0 1 2 -1 2 0.05 0.02 0 0 1 0 0\n",
    'empty.txt': "",
    'zero_byte.txt': "2 1 0 1\x00 2 -1 2 0.05 0.02 0 0 1 0\n",
    'exponent_overflow.txt': "2 1 0 1 2 -1 2 0.5e-99999999999999999999 0.02 0 0 1e99999999999999999999 0\n",
}
tokens = ["1e308", "-1e308", "1e-400", "nan", "inf", "-0", "0x10", "99999999999999999999",
          "0.5e-99999999999999999999", "1e99999999999", "-", "+", "+-1", ".", "e5", "1e", "#", "\x1b[2K",
          "\x07", "\r", "\t", ",", "NPTS=", "DT=", "4e-324", "1.7976931348623157e308", "\n", "    ", "\xe9"]


def mangle(text):
    b = bytearray(text.encode('latin-1'))
    for _ in range(random.randint(1, 4)):
        k = random.randrange(6)
        pos = random.randint(0, len(b)) if b else 0
        if k == 0 and b:
            b[random.randrange(len(b))] ^= 1 << random.randrange(8)
        elif k == 1:
            b[pos:pos] = random.choice(tokens).encode('latin-1')
        elif k == 2 and b:
            del b[pos:pos + random.randint(1, 20)]
        elif k == 3:
            lines = bytes(b).split(b"\n")
            i = random.randrange(len(lines))
            lines.insert(i, lines[i])
            b = bytearray(b"\n".join(lines))
        elif k == 4:
            words = bytes(b).split(b" ")
            words[random.randrange(len(words))] = random.choice(tokens).encode('latin-1')
            b = bytearray(b" ".join(words))
        else:
            b = b[:pos]
    return bytes(b)


def write(folder, name, data):
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    with open(os.path.join(root, folder, name), 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode('latin-1'))


elcentro = open(os.path.join(repo, 'examples', 'elcentro-1940-ns.txt')).read().splitlines(True)[:40]
records['elcentro_head.txt'] = "".join(elcentro)
for folder, table, count in (('records', records, 16), ('spectra', spectra, 6), ('answers', answers, 5)):
    sound = list(table.items())
    for name, text in sound:
        write(folder, name, text)
    for i in range(count):
        name, text = random.choice(sound[:3] + [s for s in sound if 'elcentro' in s[0] or 'design' in s[0] or 'english' in s[0]])
        base, ext = os.path.splitext(name)
        write(folder, 'mangled_%02d_%s%s' % (i, base, ext), mangle(text))
