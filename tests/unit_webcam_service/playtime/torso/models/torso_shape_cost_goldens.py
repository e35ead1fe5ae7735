#!/usr/bin/env python3
"""The shape cost goldens of TorsoFittingTest (TorsoShapeCost), worked out from the cost's own
rules on the test's 4 x 4 cell frame, independently of the C++ code:

  prior   P = nIn * log((1 - prior) / prior), prior 0.25; 0 with log-odds templates
  template: sums A[k] of the row costs over [L + s, R + s) clamped to the frame; the first of
          equal maxima wins; log-odds: P = -weight * best, else E = -weight * best * 0.1
  cost    = P + E - (nOut log(1 / nOut) + nIn log(1 / nIn)) - depthWeight * D * 0.01
          - sum over cells of i log i + o log o (with published histograms the logs take
            min(i, publishedInside + 1) and min(o, max(publishedTotal - publishedInside, 1)))
Run: python3 torso_shape_cost_goldens.py (prints name, cost and shift of each case)."""
import math

CELLS = [[0, 0, 1, 1], [0, 0, 1, 1], [2, 2, 1, 1], [2, 2, 3, 3]]
EMPTY = (0, 0)


def cost(spans, prior=0.25, log_odds=False, template=None, weight=0.5, shifts=(-1, 0, 1),
         depth=None, depth_weight=0.0, published=None, counted=None, e=0.0):
    inside = [0] * 4
    # The sums are of small whole numbers: exact in single precision too.
    sums = [0.0] * len(shifts)
    d = 0
    for y, (l, r) in enumerate(spans):
        if l >= r:
            continue
        if template is not None:
            for k, s in enumerate(shifts):
                lo, hi = min(max(l + s, 0), 4), min(max(r + s, 0), 4)
                sums[k] += sum(template[lo:hi])
        if depth is not None:
            d += sum(depth[l:r])
        # Pixels outside the frame count nothing (a span may overhang it).
        if counted is None:
            for x in range(max(l, 0), min(r, 4)):
                inside[CELLS[y][x]] += 1
    if counted is not None:
        inside = counted
    frame = [sum(row.count(c) for row in CELLS) for c in range(4)]
    n_in = sum(inside)
    n_out = sum(frame) - n_in
    if n_in == 0 or n_out == 0:
        return 1e40, -1
    p = 0.0 if log_odds else n_in * math.log((1 - prior) / prior)
    shift = -1
    if template is not None:
        shift = sums.index(max(sums))  # the first of equal maxima
        best = sums[shift]
        if log_odds:
            p = -weight * best
        else:
            e -= weight * best * 0.1
    c = p + e - (n_out * math.log(1 / n_out) + n_in * math.log(1 / n_in))
    if depth is not None:
        c -= depth_weight * d * 0.01
    for cell in range(4):
        i, o = inside[cell], frame[cell] - inside[cell]
        if published:
            pin, ptot = published
            if i:
                c -= i * math.log(min(i, pin[cell] + 1))
            if o:
                c -= o * math.log(min(o, max(ptot[cell] - pin[cell], 1)))
        else:
            if i:
                c -= i * math.log(i)
            if o:
                c -= o * math.log(o)
    return c, shift


square = [(0, 2), (0, 2), EMPTY, EMPTY]
pair = [(1, 3), EMPTY, EMPTY, EMPTY]
ramp = [1.0, 2.0, 4.0, 8.0]
cases = {
    "plain": cost(square),
    "published histograms": cost(square, published=([2, 0, 0, 0], [5, 6, 1, 0])),
    "template": cost(pair, template=ramp),
    "template tie": cost(pair, template=[4.0] * 4),
    "log-odds template": cost(pair, log_odds=True, template=ramp),
    "depth": cost(pair, depth=[10] * 4, depth_weight=2.0),
    "nothing inside": cost([EMPTY] * 4),
    "everything inside": cost([(0, 4), (-3, 9), (0, 4), (0, 4)], template=ramp),
}

# TorsoShapeCost.SegmentTablesAndTerms: segments are the 2 x 2 blocks (0 top left, 1 top right,
# 2 bottom left, 3 bottom right) centred at (1, 0), (2, 1), (0, 3) and (3, 2); an edge weighs the
# sum of its segments' first colour bytes (0, 10, 20, 40) over 80; edge weight and offset 0.5.
# Spans {0, 2}, {1, 4}, {0, 1}, empty: the centres of 0 and 1 lie inside their rows' spans, the
# centre of 3 does not, the row of 2 is empty.
def edge_term():
    weight, offset = 0.5, 0.5
    flags = [True, True, False, False]
    edges = {(0, 1): 10 / 80, (0, 2): 20 / 80, (1, 3): 50 / 80, (2, 3): 60 / 80}
    s = sum((h - offset) * 8 for (a, b), h in edges.items() if flags[a] != flags[b])
    # Rows 0 and 1 each hold one inside segment touching a border (4 pixels each).
    b = 4 + 4
    return weight * s + weight * (1 - offset) * 2 * b


segment_spans = [(0, 2), (1, 4), (0, 1), EMPTY]
cases["edges"] = cost(segment_spans, e=edge_term())
cases["centres"] = cost(segment_spans, counted=[4, 4, 0, 0])

for name, (value, shift) in cases.items():
    print(f"{name}: {value!r} {shift}")
