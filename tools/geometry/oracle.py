#!/usr/bin/python3
"""Regenerates the geometry test tables from independent oracles.

  base/geo/testdata/orient.txt             orientation signs by exact rational arithmetic
  engine/sql/testdata/geometry_relation.txt contains/intersects answers from shapely

Run with Debian's python3 (python3-shapely): /usr/bin/python3 tools/geometry/oracle.py
"""
import math
import os
import random
from fractions import Fraction

from shapely import wkt
from shapely.ops import unary_union

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# ---------------------------------------------------------------- orientation


def exact_sign(a, b, p):
    ax, ay, bx, by, px, py = (Fraction(v) for v in (*a, *b, *p))
    d = (ax - px) * (by - py) - (ay - py) * (bx - px)
    return (d > 0) - (d < 0)


def orient_cases(rng):
    cases = []
    # Points on a fine grid around a diagonal: the naive determinant is wrong
    # for many of them.
    a, b = (12.0, 12.0), (24.0, 24.0)
    step = 2.0 ** -53
    for i in range(16):
        for j in range(16):
            cases.append((a, b, (0.5 + i * step, 0.5 + j * step)))
    # Points computed on long random segments, then nudged by a few ulps.
    for _ in range(300):
        a = (rng.uniform(-1e3, 1e3), rng.uniform(-1e3, 1e3))
        b = (rng.uniform(-1e3, 1e3), rng.uniform(-1e3, 1e3))
        t = rng.random()
        p = [a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])]
        for _ in range(rng.randrange(3)):
            k = rng.randrange(2)
            p[k] = math.nextafter(p[k], math.inf if rng.random() < 0.5 else -math.inf)
        cases.append((a, b, tuple(p)))
    # Wide magnitudes, exact collinear and plain cases.
    for _ in range(60):
        s = 10.0 ** rng.randrange(-20, 21)
        a = (rng.uniform(-1, 1) * s, rng.uniform(-1, 1) * s)
        b = (rng.uniform(-1, 1) * s, rng.uniform(-1, 1) * s)
        p = (rng.uniform(-1, 1) * s, rng.uniform(-1, 1) * s)
        cases.append((a, b, p))
    cases += [((0.0, 0.0), (1.0, 1.0), (2.0, 2.0)), ((0.0, 0.0), (1.0, 0.0), (0.5, 1.0)),
              ((0.0, 0.0), (1.0, 0.0), (0.5, -1.0)), ((1.0, 1.0), (1.0, 1.0), (3.0, 7.0)),
              ((-0.0, 0.0), (0.1, 0.2), (0.3, 0.6))]
    return [(a, b, p, exact_sign(a, b, p)) for a, b, p in cases]


# ---------------------------------------------------------------- geometries
# A geometry is (variant, payload): Point (x, y); Line [pts]; Polygon [rings];
# MultiPoint [pts]; MultiLine [lines]; MultiPolygon [polygons]; Collection [geoms].


def num(v):
    return repr(float(v))


def coords_wkt(pts):
    return "EMPTY" if not pts else "(" + ", ".join(f"{num(x)} {num(y)}" for x, y in pts) + ")"


def rings_wkt(rings):
    return "EMPTY" if not rings else "(" + ", ".join(coords_wkt(r) for r in rings) + ")"


def to_wkt(g):
    kind, d = g
    if kind == "Point":
        return f"POINT ({num(d[0])} {num(d[1])})"
    if kind == "Line":
        return "LINESTRING " + coords_wkt(d)
    if kind == "Polygon":
        return "POLYGON " + rings_wkt(d)
    if kind == "MultiPoint":
        return "MULTIPOINT " + ("EMPTY" if not d else "(" + ", ".join(f"({num(x)} {num(y)})" for x, y in d) + ")")
    if kind == "MultiLine":
        return "MULTILINESTRING " + ("EMPTY" if not d else "(" + ", ".join(coords_wkt(l) for l in d) + ")")
    if kind == "MultiPolygon":
        return "MULTIPOLYGON " + ("EMPTY" if not d else "(" + ", ".join(rings_wkt(p) for p in d) + ")")
    return "GEOMETRYCOLLECTION " + ("EMPTY" if not d else "(" + ", ".join(to_wkt(m) for m in d) + ")")


def leaves(g):
    if g[0] != "Collection":
        return [g]
    return [leaf for m in g[1] for leaf in leaves(m)]


def shape(g):
    """The point set the engine tests: a collection as the union of its members."""
    if g[0] == "Collection":
        return unary_union([wkt.loads(to_wkt(leaf)) for leaf in leaves(g)])
    return wkt.loads(to_wkt(g))


def valid(g):
    return all(wkt.loads(to_wkt(leaf)).is_valid for leaf in leaves(g))


VARIANTS = ["Point", "Line", "Polygon", "MultiPoint", "MultiLine", "MultiPolygon", "Collection"]


class Gen:
    def __init__(self, rng):
        self.rng = rng

    def coord(self):
        # A coarse grid, so that points fall on vertices, edges and rings often.
        return (self.rng.randrange(9) / 2, self.rng.randrange(9) / 2)

    def line(self):
        pts = [self.coord()]
        while len(pts) < self.rng.randrange(2, 5) or len(pts) < 2:
            c = self.coord()
            if c != pts[-1]:
                pts.append(c)
        return pts

    def box(self, x0, y0, x1, y1):
        return [(x0, y0), (x1, y0), (x1, y1), (x0, y1), (x0, y0)]

    def polygon(self):
        r = self.rng
        while True:
            x0, y0 = r.randrange(0, 6) / 2, r.randrange(0, 6) / 2
            x1, y1 = x0 + r.randrange(1, 5) / 2 * 2, y0 + r.randrange(1, 5) / 2 * 2
            if r.random() < 0.3:
                ext = [(x0, y0), (x1, y0), ((x0 + x1) / 2, y1), (x0, y0)]
            else:
                ext = self.box(x0, y0, x1, y1)
            if r.random() < 0.5:
                ext = ext[::-1]
            rings = [ext]
            if r.random() < 0.4 and x1 - x0 >= 2 and y1 - y0 >= 2:
                rings.append(self.box(x0 + 0.5, y0 + 0.5, x1 - 0.5, y1 - 0.5))
            if wkt.loads(to_wkt(("Polygon", rings))).is_valid:
                return rings

    def geometry(self, kind, depth=0):
        r = self.rng
        if kind == "Point":
            return ("Point", self.coord())
        if kind == "Line":
            return ("Line", self.line())
        if kind == "Polygon":
            return ("Polygon", self.polygon())
        if kind == "MultiPoint":
            return ("MultiPoint", [self.coord() for _ in range(r.randrange(4))])
        if kind == "MultiLine":
            return ("MultiLine", [self.line() for _ in range(r.randrange(4))])
        if kind == "MultiPolygon":
            while True:
                g = ("MultiPolygon", [self.polygon() for _ in range(r.randrange(3))])
                if valid(g):
                    return g
        members = []
        for _ in range(r.randrange(4)):
            k = r.choice(VARIANTS if depth < 2 else VARIANTS[:-1])
            members.append(self.geometry(k, depth + 1))
        return ("Collection", members)


    def inside(self, a, kind, depth=0):
        """A geometry of the given variant built from a's own vertices, edge
        midpoints and interior, so that containment holds often."""
        r = self.rng
        runs = []
        for leaf in leaves(a):
            k, d = leaf
            if k in ("Point", "MultiPoint"):
                runs.append([d] if k == "Point" else d)
            elif k in ("Line", "MultiLine"):
                runs += [d] if k == "Line" else d
            elif k == "Polygon":
                runs += d
            elif k == "MultiPolygon":
                runs += [ring for poly in d for ring in poly]
        runs = [run for run in runs if run]
        sa = shape(a)
        if not runs or sa.is_empty:
            return self.geometry(kind)
        inner = sa.representative_point()
        pool = [pt for run in runs for pt in run] + [(inner.x, inner.y)]
        pool += [((x0 + x1) / 2, (y0 + y1) / 2) for run in runs for (x0, y0), (x1, y1) in zip(run, run[1:])]

        def seg():
            run = r.choice(runs)
            if len(run) < 2:
                return [run[0], (inner.x, inner.y)] if run[0] != (inner.x, inner.y) else [run[0], (run[0][0] + 0.5, run[0][1])]
            i = r.randrange(len(run) - 1)
            (x0, y0), (x1, y1) = run[i], run[i + 1]
            m = ((x0 + x1) / 2, (y0 + y1) / 2)
            return r.choice([[run[i], run[i + 1]], [run[i], m], [m, run[i + 1]], list(run)])

        def poly():
            polys = [leaf[1] for leaf in leaves(a) if leaf[0] == "Polygon"]
            polys += [p for leaf in leaves(a) if leaf[0] == "MultiPolygon" for p in leaf[1]]
            if polys and r.random() < 0.4:
                return [r.choice(polys)[0]]
            x, y = inner.x, inner.y
            e = r.choice([0.25, 0.5, 1.0])
            return [[(x, y), (x + e, y), (x, y + e), (x, y)]]

        if kind == "Point":
            return ("Point", r.choice(pool))
        if kind == "MultiPoint":
            return ("MultiPoint", [r.choice(pool) for _ in range(r.randrange(1, 4))])
        if kind == "Line":
            return ("Line", seg())
        if kind == "MultiLine":
            return ("MultiLine", [seg() for _ in range(r.randrange(1, 3))])
        if kind == "Polygon":
            return ("Polygon", poly())
        if kind == "MultiPolygon":
            return ("MultiPolygon", [poly()])
        ks = VARIANTS[:-1] if depth else VARIANTS
        return ("Collection", [self.inside(a, r.choice(ks), depth + 1) for _ in range(r.randrange(1, 4))])


SQ = [(0.0, 0.0), (4.0, 0.0), (4.0, 4.0), (0.0, 4.0), (0.0, 0.0)]
HOLE = [(1.0, 1.0), (3.0, 1.0), (3.0, 3.0), (1.0, 3.0), (1.0, 1.0)]
P = lambda x, y: ("Point", (float(x), float(y)))

# Boundary cases stated for the relation tests, and the places where the
# DE-9IM answer differs from a per-member reading.
EDGE = [
    (P(1, 2), P(1, 2)),
    (P(1, 2), P(1, 2.0000001)),
    (("Polygon", [SQ]), P(4, 2)),
    (("Polygon", [SQ, HOLE]), P(2, 2)),
    (("Polygon", [SQ, HOLE]), P(1, 2)),
    (("Polygon", [SQ, HOLE]), P(0.5, 0.5)),
    (("Line", [(0.0, 0.0), (2.0, 0.0)]), P(0, 0)),
    (("Line", [(0.0, 0.0), (2.0, 0.0)]), P(2, 0)),
    (("Line", [(0.0, 0.0), (2.0, 0.0)]), P(1, 0)),
    (("Line", [(0.0, 0.0), (2.0, 0.0), (2.0, 2.0), (0.0, 0.0)]), P(0, 0)),
    (("MultiLine", [[(0.0, 0.0), (1.0, 0.0)], [(1.0, 0.0), (2.0, 0.0)]]), P(1, 0)),
    (("MultiLine", [[(0.0, 0.0), (2.0, 0.0)], [(1.0, 0.0), (1.0, 1.0)]]), P(1, 0)),
    (("MultiLine", [[(0.0, 0.0), (1.0, 0.0)], [(1.0, 0.0), (2.0, 0.0)], [(1.0, 0.0), (1.0, 1.0)]]), P(1, 0)),
    (("Polygon", [SQ]), ("MultiPoint", [(1.0, 1.0), (2.0, 2.0)])),
    (("Polygon", [SQ]), ("MultiPoint", [(1.0, 1.0), (0.0, 0.0)])),
    (("Polygon", [SQ]), ("MultiPoint", [(0.0, 0.0), (4.0, 4.0)])),
    (("Polygon", [SQ]), ("MultiLine", [[(1.0, 1.0), (2.0, 2.0)], [(3.0, 1.0), (3.0, 3.0)]])),
    (("Line", [(0.0, 0.0), (4.0, 0.0)]), ("MultiPoint", [(1.0, 0.0), (2.0, 0.0)])),
    (("Line", [(0.0, 0.0), (4.0, 0.0)]), ("MultiPoint", [(0.0, 0.0), (2.0, 0.0)])),
    (("Line", [(0.0, 0.0), (4.0, 0.0)]), ("Line", [(1.0, 0.0), (3.0, 0.0)])),
    (("Line", [(0.0, 0.0), (2.0, 0.0), (4.0, 0.0)]), ("Line", [(3.0, 0.0), (1.0, 0.0)])),
    (("Line", [(0.0, 0.0), (4.0, 0.0)]), ("Line", [(1.0, 0.0), (5.0, 0.0)])),
    (("MultiPolygon", [[SQ]]), ("MultiPoint", [(1.0, 1.0), (4.0, 2.0)])),
    (("MultiPolygon", [[SQ]]), ("MultiPoint", [])),
    (("MultiPolygon", []), ("MultiPoint", [(1.0, 1.0)])),
    (("MultiPoint", [(0.0, 0.0), (1.0, 1.0)]), ("MultiPoint", [(1.0, 1.0)])),
    (("MultiPoint", [(0.0, 0.0), (1.0, 1.0)]), ("MultiPoint", [(1.0, 1.0), (2.0, 2.0)])),
    (("MultiPoint", [(0.0, 0.0)]), ("MultiPoint", [])),
    (("Line", [(0.0, 0.0), (4.0, 0.0)]), ("MultiLine", [])),
    (("Polygon", [SQ]), ("MultiPolygon", [])),
    (("Polygon", [SQ]), ("MultiPolygon", [[HOLE], [[(0.0, 0.0), (1.0, 0.0), (0.0, 1.0), (0.0, 0.0)]]])),
    (("Collection", []), P(1, 1)),
    (P(1, 1), ("Collection", [])),
    (("Collection", []), ("Collection", [])),
    (("Collection", [P(1, 1), P(9, 9)]), ("Polygon", [SQ])),
    (("Collection", [("Polygon", [SQ]), P(1, 1)]), P(1, 1)),
    (("Collection", [("Polygon", [SQ]), P(1, 1)]), P(2, 2)),
    (("Collection", [("Polygon", [SQ]), ("Polygon", [[(2.0, 2.0), (6.0, 2.0), (6.0, 6.0), (2.0, 6.0), (2.0, 2.0)]])]),
     ("Line", [(1.0, 1.0), (5.0, 5.0)])),
    (("Collection", [("Polygon", [SQ]), ("Polygon", [[(4.0, 0.0), (8.0, 0.0), (8.0, 4.0), (4.0, 4.0), (4.0, 0.0)]])]),
     ("Line", [(2.0, 2.0), (6.0, 2.0)])),
    (("Collection", [P(1, 1), P(2, 2)]), ("Collection", [P(2, 2), P(3, 3)])),
    (("Collection", [("Collection", [("Polygon", [SQ])])]), ("Collection", [P(1, 1), ("Line", [(0.0, 0.0), (4.0, 0.0)])])),
    (("Polygon", [SQ]), ("Collection", [P(0, 0), ("Line", [(0.0, 0.0), (4.0, 0.0)])])),
    (("Polygon", [SQ]), ("Collection", [P(0, 0), ("Line", [(0.0, 0.0), (2.0, 2.0)])])),
    (("MultiLine", [[(0.0, 0.0), (1.0, 0.0)], []]), ("Line", [(0.0, 0.0), (0.5, 0.0)])),
]


def relation_cases(rng):
    gen = Gen(rng)
    pairs = list(EDGE)
    for ka in VARIANTS:
        for kb in VARIANTS:
            for _ in range(8):
                pairs.append((gen.geometry(ka), gen.geometry(kb)))
            for _ in range(8):
                a = gen.geometry(ka)
                for _ in range(20):
                    b = gen.inside(a, kb)
                    if valid(b):
                        pairs.append((a, b))
                        break
    rows = []
    for a, b in pairs:
        assert valid(a) and valid(b), (a, b)
        sa, sb = shape(a), shape(b)
        rows.append((int(sa.contains(sb)), int(sa.intersects(sb)), to_wkt(a), to_wkt(b)))
    return rows


def write(path, header, lines):
    with open(os.path.join(ROOT, path), "w") as f:
        f.write(header)
        for line in lines:
            f.write(line + "\n")


def main():
    rng = random.Random(1161)
    write("base/geo/testdata/orient.txt",
          "# ax ay bx by px py sign(orient), exact; regenerate with tools/geometry/oracle.py\n",
          [" ".join(num(v) for v in (*a, *b, *p)) + f" {s}" for a, b, p, s in orient_cases(rng)])
    write("engine/sql/testdata/geometry_relation.txt",
          "# contains intersects | a | b (a collection is the union of its members)\n"
          "# regenerate with tools/geometry/oracle.py\n",
          [f"{c} {i} | {wa} | {wb}" for c, i, wa, wb in relation_cases(rng)])


if __name__ == "__main__":
    main()
