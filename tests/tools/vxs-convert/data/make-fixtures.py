#!/usr/bin/env python3
# Writes the converter's test meshes: one small pyramid (a 2 x 2 square base
# at z = 0 and its apex at (1, 1, 3), red where the format has colours) in
# every format the converter claims, and damaged files of several formats.
# Formats that hold only triangles split the base into two.
import base64
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
V = [(0, 0, 0), (2, 0, 0), (2, 2, 0), (0, 2, 0), (1, 1, 3)]
POLYS = [(0, 3, 2, 1), (0, 1, 4), (1, 2, 4), (2, 3, 4), (3, 0, 4)]
TRIS = [(0, 3, 2), (0, 2, 1), (0, 1, 4), (1, 2, 4), (2, 3, 4), (3, 0, 4)]
RED = (0.9, 0.1, 0.1)


def put(name, data):
    mode = "wb" if isinstance(data, (bytes, bytearray)) else "w"
    with open(os.path.join(HERE, name), mode) as f:
        f.write(data)


def normal(t):
    a, b, c = (V[i] for i in t)
    u = [b[k] - a[k] for k in range(3)]
    w = [c[k] - a[k] for k in range(3)]
    return (u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0])


def obj():
    s = "mtllib pyramid.mtl\no pyramid\nusemtl red\n"
    s += "".join("v %g %g %g\n" % p for p in V)
    s += "".join("f %s\n" % " ".join(str(i + 1) for i in f) for f in POLYS)
    put("pyramid.obj", s)
    put("pyramid.mtl", "newmtl red\nKd %g %g %g\n" % RED)


def stl():
    s = "solid pyramid\n"
    for t in TRIS:
        s += " facet normal %g %g %g\n  outer loop\n" % normal(t)
        s += "".join("   vertex %g %g %g\n" % V[i] for i in t)
        s += "  endloop\n endfacet\n"
    put("pyramid.stl", s + "endsolid pyramid\n")
    b = bytearray(b"binary pyramid".ljust(80, b" "))
    b += struct.pack("<I", len(TRIS))
    for t in TRIS:
        b += struct.pack("<3f", *normal(t))
        for i in t:
            b += struct.pack("<3f", *V[i])
        b += struct.pack("<H", 0)
    put("pyramid-bin.stl", b)
    # damaged: the count promises ten triangles, the file holds two
    bad = bytearray(b[:80]) + struct.pack("<I", 10) + b[84:84 + 2 * 50]
    put("truncated-bin.stl", bad)


def ply():
    hdr = ("ply\nformat %s 1.0\nelement vertex 5\nproperty float x\nproperty float y\nproperty float z\n"
           "element face 5\nproperty list uchar int vertex_indices\nend_header\n")
    s = hdr % "ascii"
    s += "".join("%g %g %g\n" % p for p in V)
    s += "".join("%d %s\n" % (len(f), " ".join(map(str, f))) for f in POLYS)
    put("pyramid.ply", s)
    b = bytearray((hdr % "binary_little_endian").encode())
    for p in V:
        b += struct.pack("<3f", *p)
    for f in POLYS:
        b += struct.pack("<B", len(f)) + struct.pack("<%di" % len(f), *f)
    put("pyramid-bin.ply", b)
    put("bad-header.ply", "ply\nformat ascii 1.0\nelement vertex five\nproperty float x\nend_header\n1 2 3\n")


def off():
    s = "OFF\n5 5 0\n" + "".join("%g %g %g\n" % p for p in V)
    s += "".join("%d %s\n" % (len(f), " ".join(map(str, f))) for f in POLYS)
    put("pyramid.off", s)


def gltf():
    pos = b"".join(struct.pack("<3f", *p) for p in V)
    idx = b"".join(struct.pack("<H", i) for t in TRIS for i in t)
    blob = pos + idx
    doc = {
        "asset": {"version": "2.0"},
        "scene": 0, "scenes": [{"nodes": [0]}],
        "nodes": [{"name": "pyramid", "mesh": 0}],
        "meshes": [{"name": "pyramid", "primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "material": 0}]}],
        "materials": [{"name": "red", "pbrMetallicRoughness": {"baseColorFactor": list(RED) + [1.0]}}],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": 5, "type": "VEC3", "min": [0, 0, 0], "max": [2, 2, 3]},
            {"bufferView": 1, "componentType": 5123, "count": len(TRIS) * 3, "type": "SCALAR"}],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": len(pos)},
                        {"buffer": 0, "byteOffset": len(pos), "byteLength": len(idx)}],
        "buffers": [{"byteLength": len(blob),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(blob).decode()}],
    }
    put("pyramid.gltf", json.dumps(doc, indent=1) + "\n")
    # binary container: the same document with the buffer in a BIN chunk
    del doc["buffers"][0]["uri"]
    js = json.dumps(doc).encode()
    js += b" " * (-len(js) % 4)
    bn = blob + b"\0" * (-len(blob) % 4)
    glb = struct.pack("<III", 0x46546C67, 2, 12 + 8 + len(js) + 8 + len(bn))
    glb += struct.pack("<II", len(js), 0x4E4F534A) + js + struct.pack("<II", len(bn), 0x004E4942) + bn
    put("pyramid.glb", glb)
    put("broken.gltf", '{"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}')


def chunk(cid, body):
    return struct.pack("<HI", cid, 6 + len(body)) + body


def three_ds():
    mat = chunk(0xAFFF, chunk(0xA000, b"red\0") +
                chunk(0xA020, chunk(0x0011, bytes(int(c * 255) for c in RED))))
    verts = chunk(0x4110, struct.pack("<H", len(V)) + b"".join(struct.pack("<3f", *p) for p in V))
    faces_body = struct.pack("<H", len(TRIS)) + b"".join(struct.pack("<4H", *t, 7) for t in TRIS)
    faces_body += chunk(0x4130, b"red\0" + struct.pack("<H", len(TRIS)) + struct.pack("<%dH" % len(TRIS), *range(len(TRIS))))
    mesh = chunk(0x4100, verts + chunk(0x4120, faces_body))
    obj = chunk(0x4000, b"pyramid\0" + mesh)
    data = chunk(0x4D4D, chunk(0x0002, struct.pack("<I", 3)) + chunk(0x3D3D, mat + obj))
    put("pyramid.3ds", data)
    put("truncated.3ds", data[: len(data) // 2])


def dae():
    # a parent pyramid and, as its child, a copy moved 5 along x and raised 1
    positions = " ".join("%g %g %g" % p for p in V)
    vcount = " ".join(str(len(f)) for f in POLYS)
    p = " ".join(str(i) for f in POLYS for i in f)
    s = f"""<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Z_UP</up_axis></asset>
  <library_effects>
    <effect id="red-fx"><profile_COMMON><technique sid="common"><lambert>
      <diffuse><color>{RED[0]} {RED[1]} {RED[2]} 1</color></diffuse>
    </lambert></technique></profile_COMMON></effect>
  </library_effects>
  <library_materials><material id="red" name="red"><instance_effect url="#red-fx"/></material></library_materials>
  <library_geometries>
    <geometry id="pyr" name="pyramid"><mesh>
      <source id="pyr-pos"><float_array id="pyr-pos-a" count="15">{positions}</float_array>
        <technique_common><accessor source="#pyr-pos-a" count="5" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <vertices id="pyr-v"><input semantic="POSITION" source="#pyr-pos"/></vertices>
      <polylist material="mat" count="5">
        <input semantic="VERTEX" source="#pyr-v" offset="0"/>
        <vcount>{vcount}</vcount><p>{p}</p>
      </polylist>
    </mesh></geometry>
  </library_geometries>
  <library_visual_scenes><visual_scene id="scene">
    <node id="parent" name="parent">
      <instance_geometry url="#pyr"><bind_material><technique_common>
        <instance_material symbol="mat" target="#red"/></technique_common></bind_material></instance_geometry>
      <node id="child" name="child">
        <translate>5 0 1</translate>
        <instance_geometry url="#pyr"><bind_material><technique_common>
          <instance_material symbol="mat" target="#red"/></technique_common></bind_material></instance_geometry>
      </node>
    </node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
"""
    put("pyramid.dae", s)


def bad_obj():
    put("bad-index.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n")
    # coordinates that are not finite numbers: one too large for a float, one not a number
    put("overflow.obj", "o part\nv 0 0 0\nv 1e39 0 0\nv 0 1 0\nf 1 2 3\n")
    # only a line and a point: nothing to draw
    put("lines-only.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\np 3\n")
    put("not-a-number.obj", "o part\nv 0 0 0\nv 1 0 0\nv 0 nan 0\nf 1 2 3\n")


if __name__ == "__main__":
    obj(); stl(); ply(); off(); gltf(); three_ds(); dae(); bad_obj()
