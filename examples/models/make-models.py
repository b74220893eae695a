#!/usr/bin/env python3
# Writes the source models of the sample scenes: the bracket (OBJ with a
# material library, one object per CAD level) and the robot arm (glTF with a
# node hierarchy), plus the robot arm's animation script. Z is up, units are
# millimetres for the bracket and centimetres for the arm. The script's pose
# matrices are each joint's rest offset times the joint's motion, because the
# viewer replaces a clump's own transform with the pose.
import base64
import json
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)


# ---------------------------------------------------------------------------
# Small mesh builder: vertices shared by exact position, faces as index lists.

class Mesh:
    def __init__(self):
        self.verts = []
        self.index = {}
        self.faces = []

    def v(self, p):
        key = tuple(round(c, 6) for c in p)
        if key not in self.index:
            self.index[key] = len(self.verts)
            self.verts.append(key)
        return self.index[key]

    def face(self, pts):
        ids = [self.v(p) for p in pts]
        # drop repeated neighbours (a fan can meet itself at a corner)
        out = []
        for i in ids:
            if not out or out[-1] != i:
                out.append(i)
        if len(out) > 1 and out[0] == out[-1]:
            out.pop()
        if len(out) >= 3:
            self.faces.append(out)


def circle(cx, cy, r, n, start=0.0):
    return [(cx + r * math.cos(start + 2 * math.pi * k / n),
             cy + r * math.sin(start + 2 * math.pi * k / n)) for k in range(n)]


def face_with_holes(x0, x1, y0, y1, holes, n=32):
    """2D polygons covering the rectangle less circular holes.

    holes: (cx, cy, r, a), each hole inside a square tile of half side a.
    The rectangle is cut on a grid through every tile edge; cells outside the
    tiles become rectangles, each tile becomes four fans from its corners to
    the circle, so the circle's points are shared with the hole's wall."""
    xs = sorted({x0, x1, *[h[0] - h[3] for h in holes], *[h[0] + h[3] for h in holes]})
    ys = sorted({y0, y1, *[h[1] - h[3] for h in holes], *[h[1] + h[3] for h in holes]})
    polys = []
    for i in range(len(xs) - 1):
        for j in range(len(ys) - 1):
            mx, my = (xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2
            if any(abs(mx - h[0]) < h[3] and abs(my - h[1]) < h[3] for h in holes):
                continue
            polys.append([(xs[i], ys[j]), (xs[i + 1], ys[j]), (xs[i + 1], ys[j + 1]), (xs[i], ys[j + 1])])
    for (cx, cy, r, a) in holes:
        pts = circle(cx, cy, r, n, -math.pi / 4)  # point 0 at the lower right corner's angle
        corners = [(cx + a, cy - a), (cx + a, cy + a), (cx - a, cy + a), (cx - a, cy - a)]
        q = n // 4
        for s in range(4):
            ca, cb = corners[s], corners[(s + 1) % 4]
            arc = [pts[(s * q + k) % n] for k in range(q + 1)]
            half = q // 2
            for k in range(half):
                polys.append([ca, arc[k], arc[k + 1]])
            polys.append([ca, arc[half], cb])
            for k in range(half, q):
                polys.append([cb, arc[k], arc[k + 1]])
    # every polygon counter-clockwise in the (u, w) plane
    return [p if area2(p) > 0 else p[::-1] for p in polys]


def area2(p):
    return sum(p[i][0] * p[(i + 1) % len(p)][1] - p[(i + 1) % len(p)][0] * p[i][1] for i in range(len(p)))


def add_planar(mesh, polys, to3d, flip=False):
    for p in polys:
        pts = [to3d(u, w) for (u, w) in p]
        mesh.face(pts[::-1] if flip else pts)


def add_cylinder(mesh, cx, cy, r, z0, z1, n=32, start=-math.pi / 4, axis='z', inward=False):
    """Side wall of a cylinder; axis 'z' (centre cx, cy) or 'x' (centre is y, z)."""
    pts = circle(cx, cy, r, n, start)
    for k in range(n):
        a, b = pts[k], pts[(k + 1) % n]
        if axis == 'z':
            quad = [(a[0], a[1], z0), (b[0], b[1], z0), (b[0], b[1], z1), (a[0], a[1], z1)]
        else:
            quad = [(z0, a[0], a[1]), (z0, b[0], b[1]), (z1, b[0], b[1]), (z1, a[0], a[1])]
        mesh.face(quad[::-1] if inward else quad)


def add_disc(mesh, cx, cy, r, z, n=32, start=0.0, axis='z', down=False):
    pts = circle(cx, cy, r, n, start)
    if axis == 'z':
        p3 = [(x, y, z) for (x, y) in pts]
    else:
        p3 = [(z, x, y) for (x, y) in pts]
    mesh.face(p3[::-1] if down else p3)


def add_prism(mesh, cx, cy, r, z0, z1, n, axis='z', start=0.0):
    add_cylinder(mesh, cx, cy, r, z0, z1, n, start, axis)
    add_disc(mesh, cx, cy, r, z0, n, start, axis, down=True)
    add_disc(mesh, cx, cy, r, z1, n, start, axis)


def add_box(mesh, x0, y0, z0, x1, y1, z1):
    c = [(x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0),
         (x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)]
    for f in ((0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)):
        mesh.face([c[i] for i in f])


# ---------------------------------------------------------------------------
# The bracket: an L of two plates (base 80 x 50 x 8, upright 8 x 50 x 60),
# a gusset, a boss with a through hole, two holes in each plate and a bolt
# with a nut in each of the four plate holes.

HOLE_R = 3.5
TILE = 6.0
BASE_HOLES = [(52.0, 12.0), (52.0, 38.0)]
BOSS = (68.0, 25.0, 8.0, 6.0)          # centre x, y, radius, height
UPRIGHT_HOLES = [(12.0, 46.0), (38.0, 46.0)]   # (y, z)


def bracket():
    body, boss, holes, fasteners = Mesh(), Mesh(), Mesh(), Mesh()
    bx, by, br, bh = BOSS
    # base plate bottom (z = 0): the four through holes
    bottom_holes = [(x, y, HOLE_R, TILE) for (x, y) in BASE_HOLES] + [(bx, by, HOLE_R, TILE)]
    add_planar(body, face_with_holes(0, 80, 0, 50, bottom_holes), lambda u, w: (u, w, 0.0), flip=True)
    # base plate top (z = 8), beside the upright; the boss stands on it
    top_holes = [(x, y, HOLE_R, TILE) for (x, y) in BASE_HOLES] + [(bx, by, br, br + 2)]
    add_planar(body, face_with_holes(8, 80, 0, 50, top_holes), lambda u, w: (u, w, 8.0))
    # end of the base plate and top of the upright
    add_planar(body, [[(0, 0), (50, 0), (50, 8), (0, 8)]], lambda u, w: (80.0, u, w))
    add_planar(body, [[(0, 0), (8, 0), (8, 50), (0, 50)]], lambda u, w: (u, w, 60.0))
    # upright outer (x = 0) and inner (x = 8) faces with the two holes
    up_holes = [(y, z, HOLE_R, TILE) for (y, z) in UPRIGHT_HOLES]
    add_planar(body, face_with_holes(0, 50, 0, 60, up_holes), lambda u, w: (0.0, u, w), flip=True)
    add_planar(body, face_with_holes(0, 50, 8, 60, up_holes), lambda u, w: (8.0, u, w))
    # the two long sides, each an L split into two rectangles
    for y, flip in ((0.0, False), (50.0, True)):
        add_planar(body, [[(0, 0), (80, 0), (80, 8), (0, 8)], [(0, 8), (8, 8), (8, 60), (0, 60)]],
                   lambda u, w, y=y: (u, y, w), flip=flip)
    # gusset in the middle of the inside corner
    g0, g1 = 20.0, 30.0
    for y, flip in ((g0, False), (g1, True)):
        add_planar(body, [[(8, 8), (36, 8), (8, 36)]], lambda u, w, y=y: (u, y, w), flip=flip)
    body.face([(36, g0, 8), (36, g1, 8), (8, g1, 36), (8, g0, 36)])
    # boss: wall and a ring on top around its hole
    add_cylinder(boss, bx, by, br, 8.0, 8.0 + bh)
    outer = circle(bx, by, br, 32, -math.pi / 4)
    inner = circle(bx, by, HOLE_R, 32, -math.pi / 4)
    for k in range(32):
        a, b = k, (k + 1) % 32
        boss.face([(inner[a][0], inner[a][1], 8 + bh), (outer[a][0], outer[a][1], 8 + bh),
                   (outer[b][0], outer[b][1], 8 + bh), (inner[b][0], inner[b][1], 8 + bh)][::-1])
    # hole walls
    for (x, y) in BASE_HOLES:
        add_cylinder(holes, x, y, HOLE_R, 0.0, 8.0, inward=True)
    add_cylinder(holes, bx, by, HOLE_R, 0.0, 8.0 + bh, inward=True)
    for (y, z) in UPRIGHT_HOLES:
        add_cylinder(holes, y, z, HOLE_R, 0.0, 8.0, axis='x', inward=True)
    # fasteners: hexagon head bolt and nut in each plate hole
    for (x, y) in BASE_HOLES:
        add_prism(fasteners, x, y, 6.5, 8.0, 13.0, 6)          # head on top
        add_prism(fasteners, x, y, 3.2, -9.0, 8.0, 16)         # shank
        add_prism(fasteners, x, y, 6.5, -5.0, 0.0, 6, start=math.pi / 6)  # nut below
    for (y, z) in UPRIGHT_HOLES:
        add_prism(fasteners, y, z, 6.5, -5.0, 0.0, 6, axis='x')           # head outside
        add_prism(fasteners, y, z, 3.2, 0.0, 17.0, 16, axis='x')          # shank
        add_prism(fasteners, y, z, 6.5, 8.0, 13.0, 6, axis='x', start=math.pi / 6)  # nut inside
    return [("body", "steel", body), ("boss", "machined", boss),
            ("holes", "bore", holes), ("fasteners", "zinc", fasteners)]


def write_obj(path, mtl_name, parts, materials):
    with open(path, "w") as f:
        f.write("# L bracket with a boss, four holes and four bolts; Z up, millimetres\n")
        f.write("mtllib %s\n" % mtl_name)
        base = 1
        for name, mat, mesh in parts:
            f.write("o %s\nusemtl %s\n" % (name, mat))
            for p in mesh.verts:
                f.write("v %g %g %g\n" % p)
            for face in mesh.faces:
                f.write("f %s\n" % " ".join(str(base + i) for i in face))
            base += len(mesh.verts)
    with open(os.path.join(os.path.dirname(path), mtl_name), "w") as f:
        for name, rgb in materials:
            f.write("newmtl %s\nKd %.3f %.3f %.3f\nKa 0 0 0\nd 1\n\n" % ((name,) + rgb))


# ---------------------------------------------------------------------------
# The robot arm: base > turret > upper arm > forearm > wrist > two fingers,
# and a floor plate beside the base as a second top-level part.

# Rest bends about y of the two arm joints: the file opens with the arm
# reaching forward; the script's poses give the joints their own angles.
ARM_REST_BEND = {"upper_arm": 0.55, "forearm": 1.0}

ARM_NODES = [
    # name, parent, rest translation (joint position in the parent's frame)
    ("base", None, (0.0, 0.0, 0.0)),
    ("turret", "base", (0.0, 0.0, 4.0)),
    ("upper_arm", "turret", (0.0, 0.0, 9.0)),
    ("forearm", "upper_arm", (0.0, 0.0, 30.0)),
    ("wrist", "forearm", (0.0, 0.0, 24.0)),
    ("finger_left", "wrist", (0.0, 2.5, 5.0)),
    ("finger_right", "wrist", (0.0, -2.5, 5.0)),
    ("floor", None, (0.0, 0.0, 0.0)),
]


def arm_meshes():
    m = {}
    base = Mesh(); add_prism(base, 0, 0, 12, 0, 4, 32)
    m["base"] = (base, "dark")
    turret = Mesh(); add_prism(turret, 0, 0, 7, 0, 5, 24)
    add_box(turret, -3, 3, 5, 3, 5, 11); add_box(turret, -3, -5, 5, 3, -3, 11)  # yoke cheeks
    m["turret"] = (turret, "orange")
    upper = Mesh(); add_box(upper, -2.5, -2.8, -2.5, 2.5, 2.8, 32.5)
    add_prism(upper, 0, 0, 3, -3.2, 3.2, 16, axis='x')  # shoulder pin along y is drawn below
    m["upper_arm"] = (upper, "orange")
    fore = Mesh(); add_box(fore, -2, -2.2, -2, 2, 2.2, 25)
    m["forearm"] = (fore, "light")
    wrist = Mesh(); add_prism(wrist, 0, 0, 3.2, 0, 4, 16); add_box(wrist, -1.5, -4.5, 4, 1.5, 4.5, 5)
    m["wrist"] = (wrist, "dark")
    fl = Mesh(); add_box(fl, -1.2, 0, 0, 1.2, 1.2, 7)
    m["finger_left"] = (fl, "steel")
    fr = Mesh(); add_box(fr, -1.2, -1.2, 0, 1.2, 0, 7)
    m["finger_right"] = (fr, "steel")
    floor = Mesh(); add_box(floor, -40, -40, -1, 40, 40, 0)
    m["floor"] = (floor, "floor")
    return m


ARM_MATERIALS = {
    "dark": (0.22, 0.24, 0.28), "orange": (0.95, 0.52, 0.12), "light": (0.85, 0.86, 0.88),
    "steel": (0.60, 0.65, 0.72), "floor": (0.36, 0.42, 0.36),
}


def write_gltf(path):
    meshes = arm_meshes()
    mat_names = sorted(ARM_MATERIALS)
    blob = bytearray()
    accessors, views, gmeshes = [], [], []

    def add_view(data, target):
        while len(blob) % 4:
            blob.append(0)
        views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(data), "target": target})
        blob.extend(data)
        return len(views) - 1

    for name, _, _ in ARM_NODES:
        mesh, mat = meshes[name]
        pos = b"".join(struct.pack("<3f", *p) for p in mesh.verts)
        tris = []
        for f in mesh.faces:  # glTF holds triangles: fan each face
            for k in range(1, len(f) - 1):
                tris += [f[0], f[k], f[k + 1]]
        idx = b"".join(struct.pack("<H", i) for i in tris)
        pv = add_view(pos, 34962)
        iv = add_view(idx, 34963)
        lo = [min(p[c] for p in mesh.verts) for c in range(3)]
        hi = [max(p[c] for p in mesh.verts) for c in range(3)]
        accessors.append({"bufferView": pv, "componentType": 5126, "count": len(mesh.verts),
                          "type": "VEC3", "min": lo, "max": hi})
        accessors.append({"bufferView": iv, "componentType": 5123, "count": len(tris), "type": "SCALAR"})
        gmeshes.append({"name": name, "primitives": [{"attributes": {"POSITION": len(accessors) - 2},
                                                      "indices": len(accessors) - 1,
                                                      "material": mat_names.index(mat)}]})
    names = [n for n, _, _ in ARM_NODES]
    nodes = []
    for i, (name, parent, t) in enumerate(ARM_NODES):
        node = {"name": name, "mesh": i, "translation": list(t)}
        if name in ARM_REST_BEND:
            a = ARM_REST_BEND[name]
            node["rotation"] = [0.0, math.sin(a / 2), 0.0, math.cos(a / 2)]
        kids = [names.index(n) for n, p, _ in ARM_NODES if p == name]
        if kids:
            node["children"] = kids
        nodes.append(node)
    doc = {
        "asset": {"version": "2.0", "generator": "examples/models/make-models.py"},
        "scene": 0,
        "scenes": [{"nodes": [names.index(n) for n, p, _ in ARM_NODES if p is None]}],
        "nodes": nodes,
        "meshes": gmeshes,
        "materials": [{"name": n, "pbrMetallicRoughness": {"baseColorFactor": list(ARM_MATERIALS[n]) + [1.0],
                                                           "metallicFactor": 0.0}} for n in mat_names],
        "accessors": accessors,
        "bufferViews": views,
        "buffers": [{"byteLength": len(blob),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(bytes(blob)).decode()}],
    }
    with open(path, "w") as f:
        json.dump(doc, f, indent=1)
        f.write("\n")


def rot_z(a):
    c, s = math.cos(a), math.sin(a)
    return [[c, -s, 0], [s, c, 0], [0, 0, 1]]


def rot_y(a):
    c, s = math.cos(a), math.sin(a)
    return [[c, 0, s], [0, 1, 0], [-s, 0, c]]


def write_vxa(path, frames=150):
    """Clump tags follow the converter's numbering: every clump in depth-first
    order from 1, so base 1 ... finger_right 7, floor 8; base is the top-level
    clump the arm's parts belong to."""
    tags = {n: i + 1 for i, (n, _, _) in enumerate(ARM_NODES)}
    rest = {n: t for n, _, t in ARM_NODES}
    lines = ["VX-ANI-V0"]
    for k in range(frames):
        ph = 2 * math.pi * k / frames
        # camera on a slow circle round the arm, looking at its middle
        ang = -math.pi / 2 + 0.6 * math.sin(ph)
        target = (8.0, 0.0, 24.0)
        eye = (target[0] + 150 * math.cos(ang), target[1] + 150 * math.sin(ang), target[2] + 40)
        d = [target[i] - eye[i] for i in range(3)]
        ln = math.sqrt(sum(c * c for c in d))
        at = [c / ln for c in d]
        right = [at[1], -at[0], 0.0]
        rl = math.sqrt(right[0] ** 2 + right[1] ** 2)
        right = [c / rl for c in right]
        up = [right[1] * at[2] - right[2] * at[1], right[2] * at[0] - right[0] * at[2],
              right[0] * at[1] - right[1] * at[0]]
        lines += ["Frame %d" % (k + 1), "Perspective On",
                  "Camera %.4f %.4f %.4f" % tuple(eye),
                  "LookAt (%.6f, %.6f, %.6f)" % tuple(at),
                  "LookUp (%.6f, %.6f, %.6f)" % tuple(up),
                  "ViewPort 0.3 0.3", "Offset 0 0", "Clip 20 400"]
        grip = 1.2 + 1.2 * (0.5 + 0.5 * math.cos(2 * ph))
        motion = {
            "turret": rot_z(0.9 * math.sin(ph)),
            "upper_arm": rot_y(0.45 + 0.35 * math.sin(ph + 0.7)),
            "forearm": rot_y(0.9 + 0.45 * math.sin(2 * ph)),
            "wrist": rot_z(1.5 * math.sin(ph)),
        }
        for part, r in motion.items():
            t = rest[part]
            lines.append("Clump %d %d" % (tags["base"], tags[part]))
            for i in range(3):
                lines.append("%.6f %.6f %.6f %.6f" % (r[i][0], r[i][1], r[i][2], t[i]))
        for part, sign in (("finger_left", 1), ("finger_right", -1)):
            t = rest[part]
            lines.append("Clump %d %d" % (tags["base"], tags[part]))
            lines += ["1 0 0 %.6f" % t[0], "0 1 0 %.6f" % (t[1] + sign * (grip - 2.5 + 1.0)),
                      "0 0 1 %.6f" % t[2]]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    # where to write: the models folder and the scene folder (the script
    # goes beside the scenes); by default this folder and its parent
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    top = sys.argv[2] if len(sys.argv) > 2 else TOP
    write_obj(os.path.join(out, "bracket.obj"), "bracket.mtl", bracket(),
              [("steel", (0.56, 0.63, 0.74)), ("machined", (0.80, 0.82, 0.86)),
               ("bore", (0.95, 0.62, 0.18)), ("zinc", (0.78, 0.72, 0.30))])
    write_gltf(os.path.join(out, "robot-arm.gltf"))
    write_vxa(os.path.join(top, "robot-arm.vxa"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
