#!/usr/bin/env python3
# The rows of kValues in test_exact_integral.cpp: S, the error of S's own
# double (S_double - S) and y for each (x, a), each rounded to the nearest
# double from 80 digits; kBeyond where y is beyond the range of a double.
# Run: python3 tests/exact/exact_integral_values.py (mpmath 1.3.0).
# S by mpmath.quad, the pole's logarithm taken out (ln z0 · ln|(5−z0)/(1−z0)|
# and a smooth rest), held against the closed form in mpmath.polylog.
import math
from mpmath import mp, mpf, log, log1p, quad, polylog, re, exp, nint, workprec

mp.dps = 80
L5 = log(5)


def by_quadrature(x, a):
    x, a = mpf(x), mpf(a)
    if a == 0:
        return (5 * L5 - 4) / x
    z0 = -x / a
    if z0 > 0:
        lz0 = log(z0)
        rest = quad(lambda z: (log(z) - lz0) / (z - z0) if z != z0 else 1 / z0,
                    [1, z0, 5] if 1 < z0 < 5 else [1, 5])
        pole = 0 if z0 == 1 else lz0 * log(abs((5 - z0) / (1 - z0)))
        return (rest + pole) / a
    # quad's tolerance is absolute: the integrand scaled to be of size 1.
    k = max(1, abs(z0))
    return quad(lambda z: k * log(z) / (z - z0), [1, 5]) / k / a


def by_closed_form(x, a):
    x, a = mpf(x), mpf(a)
    if a == 0:
        return (5 * L5 - 4) / x
    c = x / a
    if -5 <= c <= 2:
        return (L5**2 / 2 + L5 * log(abs(1 + c / 5)) - re(polylog(2, -c / 5))
                + re(polylog(2, -c))) / a
    return (L5 * log1p(5 / c) + re(polylog(2, -5 / c)) - re(polylog(2, -1 / c))) / a


def nearest(v):
    if abs(v) < mpf(2) ** -1022:  # a subnormal: a whole multiple of 2^-1074
        return math.ldexp(float(nint(v * mpf(2) ** 1074)), -1074)
    with workprec(53):
        return float(+v)


ROWS = [
    # (x, a, origin)
    ("1", "1", "plain"),
    ("0.5", "-0.3", "plain, a < 0"),
    ("-20", "3", "plain, a*z + x < 0"),
    ("2", "1", "c = 2, the last of the form in ln(1 + c/5)"),
    ("2.0000000000000004", "1", "c just above 2, the first of the form in ln(1 + 5/c)"),
    ("-2.5", "1", "c = -2.5, where ln|1 + c/5| is taken from x + 5a"),
    ("-10", "1", "c = -10, where ln|1 + 5/c| is taken from x + 5a"),
    ("-4.07", "1", "the band around the zero of the principal value"),
    ("-3.95", "1", "the band"),
    ("-3.86", "1", "the band"),
    ("-3.8578132429672700", "1", "the band, next to the zero"),
    ("-3.8578132429672696", "1", "the band, the double nearest the zero"),
    ("-3.8578132429672691", "1", "the band, next to the zero"),
    ("-7.7156264859345392", "2", "the band, the same c with a = 2"),
    ("-3.7", "1", "the band"),
    ("-3.62", "1", "the band"),
    ("-1", "1", "x = -a: a*z + x vanishes at z = 1 with ln z"),
    ("3", "-3", "x = -a, a < 0"),
    ("-1.0000000000002274", "1", "pole inside, 2^-42 above 1"),
    ("-0.99999999999977263", "1", "pole outside, 2^-42 below 1"),
    ("-1.0000000000000002", "1", "pole inside, one ulp above 1"),
    ("-4.9999999999990905", "1", "pole inside, 2^-40 below 5"),
    ("-5.0000000000009095", "1", "pole outside, 2^-40 above 5"),
    ("-4.9999999999999991", "1", "pole inside, one ulp below 5"),
    ("-5.0000000000000009", "1", "pole outside, one ulp above 5"),
    ("3.25", "-1", "pole inside, a < 0"),
    ("1", "0", "a = 0: (5 ln 5 - 4)/x"),
    ("-1e300", "0", "a = 0, huge x"),
    ("1e-300", "0", "a = 0, tiny x"),
    ("0", "1", "x = 0: ln^2 5 / (2a)"),
    ("0", "-0.7", "x = 0, a < 0"),
    ("0", "1e-300", "x = 0, tiny a"),
    ("1e300", "1", "huge x"),
    ("1e300", "1e-300", "huge x, tiny a: a/x below 2^-1990"),
    ("1", "1e300", "huge a"),
    ("1e-300", "1", "tiny x"),
    ("5e-324", "1", "the least subnormal x"),
    ("1", "5e-324", "the least subnormal a"),
    ("-1.7e308", "3e307", "huge, pole inside"),
    ("700", "1", "y near the top of the range"),
    ("709", "0.5", "y near the top of the range"),
    ("-745", "1", "e^x below the least double"),
]

if __name__ == "__main__":
    for xs, as_, origin in ROWS:
        x, a = float(xs), float(as_)
        assert repr(float(xs)) == repr(x)
        q, c = by_quadrature(x, a), by_closed_form(x, a)
        assert abs(q - c) <= abs(c) * mpf(10) ** -60, (xs, as_, q, c)
        S = nearest(c)
        error = nearest(mpf(S) - c)
        y = nearest(mpf(x) * c + exp(mpf(x)) + mpf(a))
        y_text = "kBeyond" if math.isinf(y) else y.hex()
        print(f'    {{{x.hex()}, {a.hex()}, {S.hex()}, {error.hex()}, {y_text}}},  // {xs}, {as_}: {origin}')
