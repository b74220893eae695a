// CAD exchange files through Open CASCADE's XCAF document: STEP and IGES
// with their assembly tree, names, colours and layers, BREP as a shape whose
// compound members become the parts. The whole model is tessellated once,
// with a deflection relative to its bounding box, by BRepMesh on all cores;
// then the assembly tree is walked into nodes, each prototype part meshed
// once and shared by all its instances. Runs inside the import worker.
#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <IGESCAFControl_Reader.hxx>
#include <IMeshTools_Parameters.hxx>
#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressScope.hxx>
#include <NCollection_DataMap.hxx>
#include <Poly_PolygonOnTriangulation.hxx>
#include <Poly_Triangulation.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_HSequenceOfExtendedString.hxx>
#include <TCollection_AsciiString.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDF_Tool.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_LayerTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <cmath>
#include <cstring>
#include <map>

#include "platform/import/readers.h"

namespace {

// ReadCadFile turns a CAD file into a Model in a fixed order: ReadDocument fills a document, its
// free shapes are tessellated together, AddLabel walks the labels into nodes while PartMeshes
// collects triangles, and Prune rebuilds the model without empty branches. Tessellation has to
// precede the walk, because PartMeshes only reads triangles already stored on the faces. CadWalk
// carries the model, the document's tools and the cache of finished parts through the recursion.
// Colours and layers pass from parent to child as fallbacks for labels that have none of their
// own.
class Indicator : public Message_ProgressIndicator {
 public:
  explicit Indicator(const ImportOptions* o) : options(o) {}
  void Show(const Message_ProgressScope&, const Standard_Boolean) override {
    if (options->progress) options->progress(options->progressContext, GetPosition());
  }
  const ImportOptions* options;
};

struct Rgb {
  float c[3];
  // Orders colours by their raw bytes. That is no numeric order, but it is a consistent one for
  // the map in PartMeshes, where only bit-identical colours share a mesh.
  bool operator<(const Rgb& o) const { return std::memcmp(c, o.c, sizeof c) < 0; }
};

struct CadWalk {
  Model* model;
  Handle(XCAFDoc_ShapeTool) shapes;
  Handle(XCAFDoc_ColorTool) colours;
  Handle(XCAFDoc_LayerTool) layers;
  // prototype entry and inherited colour -> the part's meshes
  std::map<std::string, std::vector<int>> parts;
  int partCount = 0;
  bool turnYUp = false;
};

std::string LabelName(const TDF_Label& label) {
  Handle(TDataStd_Name) name;
  if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return "";
  return TCollection_AsciiString(name->Get()).ToCString();
}

// The entry is the label's path of tags in the document tree, such as 0:1:1:2. It is unique within
// the document, so it can identify a prototype in the parts cache.
std::string LabelEntry(const TDF_Label& label) {
  TCollection_AsciiString entry;
  TDF_Tool::Entry(label, entry);
  return entry.ToCString();
}

// The surface colour wins over the general one. out is written only on success, so callers choose
// between it and an inherited colour by the return value.
bool LabelColour(CadWalk* w, const TDF_Label& label, Rgb* out) {
  Quantity_Color c;
  if (!w->colours->GetColor(label, XCAFDoc_ColorSurf, c) && !w->colours->GetColor(label, XCAFDoc_ColorGen, c))
    return false;
  double r, g, b;
  c.Values(r, g, b, Quantity_TOC_RGB);
  *out = Rgb{{float(r), float(g), float(b)}};
  return true;
}

std::string LabelLayer(CadWalk* w, const TDF_Label& label) {
  Handle(TColStd_HSequenceOfExtendedString) names;
  if (!w->layers->GetLayers(label, names) || names.IsNull() || names->IsEmpty()) return "";
  return TCollection_AsciiString(names->Value(1)).ToCString();
}

void SetTransform(const TopLoc_Location& location, ModelNode* node) {
  gp_Trsf t = location.Transformation();
  // gp_Trsf acts on column vectors; ours act on row vectors
  for (int i = 0; i < 3; i++) {
    // Swapping the indices transposes the 3x3 part, and the translation, column 4 in gp_Trsf, goes
    // into row 3: a move by (10, 0, 5) puts 10, 0, 5 in the first three places of transform[3].
    for (int j = 0; j < 3; j++) node->transform[i][j] = t.Value(j + 1, i + 1);
    node->transform[3][i] = t.Value(i + 1, 4);
  }
}

// The B-rep edges that bound a face, as segments between the face's mesh
// vertices (base + node - 1): each edge's tessellation on the face's
// triangulation, taken from the first face met that has it (done holds the
// edges already taken). Seams (an edge that closes a face on itself, as on
// a cylinder's side) and degenerate edges (a cone's tip) are no edges one
// sees, so they are left out.
void AddFaceEdges(const TopoDS_Face& face, const Handle(Poly_Triangulation) & tri,
                  const TopLoc_Location& location, uint32_t base, TopTools_MapOfShape* done, ModelMesh* m) {
  for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(e.Current());
    // The map compares edges by underlying shape and location but not by orientation, so an edge
    // that two neighbouring faces use in opposite directions is still added once.
    if (BRep_Tool::Degenerated(edge) || BRep_Tool::IsClosed(edge, face) || done->Contains(edge)) continue;
    Handle(Poly_PolygonOnTriangulation) polygon = BRep_Tool::PolygonOnTriangulation(edge, tri, location);
    if (polygon.IsNull() || polygon->NbNodes() < 2) continue;
    // Marked only once a usable polygon is found, so an edge that has none on this face can still
    // be taken from its neighbour.
    done->Add(edge);
    const TColStd_Array1OfInteger& nodes = polygon->Nodes();
    for (int i = nodes.Lower(); i < nodes.Upper(); i++) {
      const int a = nodes(i), b = nodes(i + 1);
      // Zero-length segments and node numbers outside the triangulation are dropped, which keeps
      // the indices within this face's vertices. With base 100, nodes 1, 2, 5 give the segments
      // (100, 101) and (101, 104).
      if (a == b || a < 1 || b < 1 || a > tri->NbNodes() || b > tri->NbNodes()) continue;
      m->edges.insert(m->edges.end(), {base + uint32_t(a - 1), base + uint32_t(b - 1)});
    }
  }
}

// The meshes of one prototype part, one per colour of its faces.
std::vector<int> PartMeshes(CadWalk* w, const TDF_Label& label, const std::string& name, const Rgb* inherited,
                            const std::string& layer) {
  Rgb own;
  const Rgb* base = LabelColour(w, label, &own) ? &own : inherited;
  // The base colour belongs in the key because it is baked into the meshes: red and blue instances
  // of one uncoloured prototype need separate meshes. The red one gets a key such as 0:1:1:2
  // 1.000000,0.000000,0.000000.
  std::string key = LabelEntry(label);
  if (base)
    key += " " + std::to_string(base->c[0]) + "," + std::to_string(base->c[1]) + "," +
           std::to_string(base->c[2]);
  auto found = w->parts.find(key);
  if (found != w->parts.end()) return found->second;

  // Face colours given on sub-shapes of the part.
  NCollection_DataMap<TopoDS_Shape, Rgb, TopTools_ShapeMapHasher> faceColours;
  TDF_LabelSequence subs;
  if (XCAFDoc_ShapeTool::GetSubShapes(label, subs)) {
    for (int i = 1; i <= subs.Length(); i++) {
      Rgb c;
      if (!LabelColour(w, subs.Value(i), &c)) continue;
      // A coloured sub-shape may be larger than one face, so its colour goes to each face inside
      // it. The location is stripped both here and in the lookup below, so a face is matched by
      // its underlying shape wherever it is placed.
      for (TopExp_Explorer f(XCAFDoc_ShapeTool::GetShape(subs.Value(i)), TopAbs_FACE); f.More(); f.Next())
        faceColours.Bind(f.Current().Located(TopLoc_Location()), c);
    }
  }
  int part = w->partCount++;
  std::map<Rgb, int> byColour;
  std::vector<int> meshes;
  TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(label);
  // Shared by all colours of the part, so an edge between a red and a blue face goes only to the
  // mesh of the face met first.
  TopTools_MapOfShape edgesDone;
  for (TopExp_Explorer f(shape, TopAbs_FACE); f.More(); f.Next()) {
    const TopoDS_Face& face = TopoDS::Face(f.Current());
    TopLoc_Location location;
    Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(face, location);
    if (tri.IsNull() || tri->NbTriangles() == 0) continue;
    Rgb colour = base ? *base : Rgb{{0.7f, 0.7f, 0.7f}};
    if (const Rgb* c = faceColours.Seek(face.Located(TopLoc_Location()))) colour = *c;
    auto slot = byColour.find(colour);
    if (slot == byColour.end()) {
      slot = byColour.emplace(colour, int(w->model->meshes.size())).first;
      meshes.push_back(slot->second);
      w->model->meshes.emplace_back();
      ModelMesh& m = w->model->meshes.back();
      m.name = name;
      m.layer = layer;
      m.part = part;
      std::memcpy(m.colour, colour.c, sizeof m.colour);
    }
    // Fetched again by index for each face, because adding a mesh for another colour may move the
    // vector's elements.
    ModelMesh& m = w->model->meshes[slot->second];
    // Each face appends its own vertices, so base is the number already in the mesh: after one
    // face of 4 vertices, node 1 of the next becomes index 4. Vertices on an edge between two
    // faces are therefore stored twice.
    uint32_t base = uint32_t(m.positions.size() / 3);
    const gp_Trsf& t = location.Transformation();
    for (int i = 1; i <= tri->NbNodes(); i++) {
      gp_Pnt p = tri->Node(i).Transformed(t);
      m.positions.insert(m.positions.end(), {float(p.X()), float(p.Y()), float(p.Z())});
    }
    const bool reversed = face.Orientation() == TopAbs_REVERSED;
    for (int i = 1; i <= tri->NbTriangles(); i++) {
      int a, b, c;
      tri->Triangle(i).Get(a, b, c);
      // The triangles follow the surface's natural side; a reversed face uses the other one, so 1,
      // 2, 3 becomes 1, 3, 2.
      if (reversed) std::swap(b, c);
      m.faceSizes.push_back(3);
      m.indices.insert(m.indices.end(),
                       {base + uint32_t(a - 1), base + uint32_t(b - 1), base + uint32_t(c - 1)});
    }
    AddFaceEdges(face, tri, location, base, &edgesDone, &m);
  }
  w->parts.emplace(key, meshes);
  return meshes;
}

// Adds the node for a label (an assembly or a part), placed at location.
int AddLabel(CadWalk* w, const TDF_Label& label, const std::string& name, const TopLoc_Location& location,
             const Rgb* inherited, const std::string& inheritedLayer) {
  // The node is addressed by index throughout, since the recursive calls below append nodes and
  // could leave a reference dangling.
  int index = int(w->model->nodes.size());
  w->model->nodes.emplace_back();
  w->model->nodes[index].name = name;
  SetTransform(location, &w->model->nodes[index]);
  Rgb own;
  const Rgb* colour = LabelColour(w, label, &own) ? &own : inherited;
  std::string layer = LabelLayer(w, label);
  if (layer.empty()) layer = inheritedLayer;
  if (XCAFDoc_ShapeTool::IsAssembly(label)) {
    TDF_LabelSequence components;
    XCAFDoc_ShapeTool::GetComponents(label, components);
    for (int i = 1; i <= components.Length(); i++) {
      const TDF_Label& component = components.Value(i);
      TDF_Label referred;
      if (!XCAFDoc_ShapeTool::GetReferredShape(component, referred)) continue;
      Rgb instance;
      // The component's colour is only handed down as the inherited one, and the recursive call
      // looks at the prototype first. The precedence is thus the prototype's own colour, then the
      // component's, then this assembly's.
      const Rgb* c = LabelColour(w, component, &instance) ? &instance : colour;
      std::string componentLayer = LabelLayer(w, component);
      std::string childName = LabelName(component);
      // Instances without a name of their own can carry a generated reference such as =>[0:1:1:2],
      // which tells a user nothing, so the prototype's name takes its place.
      if (childName.empty() || childName.rfind("=>", 0) == 0) childName = LabelName(referred);
      int child = AddLabel(w, referred, childName, XCAFDoc_ShapeTool::GetLocation(component), c,
                           componentLayer.empty() ? layer : componentLayer);
      w->model->nodes[index].children.push_back(child);
    }
  } else {
    std::vector<int> meshes = PartMeshes(w, label, name, colour, layer);
    w->model->nodes[index].meshes = meshes;
  }
  return index;
}

// Drops nodes without polygons below them and meshes without polygons,
// keeping the order: the nodes are copied depth first from the roots.
struct Pruner {
  const Model* src;
  Model* dst;
  std::vector<int> meshMap;  // source mesh -> kept mesh, or -1

  bool HasPolygons(int n) const {
    for (int mi : src->nodes[n].meshes)
      if (!src->meshes[mi].faceSizes.empty()) return true;
    for (int c : src->nodes[n].children)
      if (HasPolygons(c)) return true;
    return false;
  }
  // Expects a node for which HasPolygons holds: it tests the children before descending but not n
  // itself, so Prune makes that test for the roots.
  int Copy(int n) {
    int index = int(dst->nodes.size());
    dst->nodes.emplace_back();
    dst->nodes[index].name = src->nodes[n].name;
    std::memcpy(dst->nodes[index].transform, src->nodes[n].transform, sizeof(double) * 16);
    for (int mi : src->nodes[n].meshes) {
      if (src->meshes[mi].faceSizes.empty()) continue;
      // A shared mesh is copied on first use and found by its new index afterwards, so instances
      // still share it. If meshes 0 and 2 of three are kept in that order, meshMap ends as 0, -1,
      // 1.
      if (meshMap[mi] < 0) {
        meshMap[mi] = int(dst->meshes.size());
        dst->meshes.push_back(src->meshes[mi]);
      }
      dst->nodes[index].meshes.push_back(meshMap[mi]);
    }
    for (int c : src->nodes[n].children) {
      if (!HasPolygons(c)) continue;
      int child = Copy(c);
      dst->nodes[index].children.push_back(child);
    }
    return index;
  }
};

void Prune(Model* m) {
  Model out;
  // The model is replaced by out at the end, so a field that must outlast pruning has to be
  // carried over here.
  out.fromCad = true;
  out.warnings = m->warnings;
  out.turnedFromY = m->turnedFromY;
  Pruner p{m, &out, std::vector<int>(m->meshes.size(), -1)};
  for (int r : m->roots)
    if (p.HasPolygons(r)) out.roots.push_back(p.Copy(r));
  *m = std::move(out);
}

// Reads a STEP or IGES file into doc with its colours, names and layers;
// false with the reason when the file cannot be read or translated.
template <typename CafReader>
bool ReadExchangeFile(const std::string& path, const char* format, Handle(TDocStd_Document) doc,
                      const Message_ProgressRange& range, std::string* reason) {
  CafReader reader;
  reader.SetColorMode(true);
  reader.SetNameMode(true);
  reader.SetLayerMode(true);
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) {
    *reason = std::string("not a readable ") + format + " file";
    return false;
  }
  if (!reader.Transfer(doc, range)) {
    *reason = std::string("the ") + format + " file's shapes could not be translated";
    return false;
  }
  return true;
}

bool ReadDocument(const std::string& path, const std::string& extension, Handle(TDocStd_Document) doc,
                  const Message_ProgressRange& range, std::string* reason) {
  if (extension == ".step" || extension == ".stp")
    return ReadExchangeFile<STEPCAFControl_Reader>(path, "STEP", doc, range, reason);
  if (extension == ".iges" || extension == ".igs")
    return ReadExchangeFile<IGESCAFControl_Reader>(path, "IGES", doc, range, reason);
  TopoDS_Shape shape;
  BRep_Builder builder;
  if (!BRepTools::Read(shape, path.c_str(), builder, range) || shape.IsNull()) {
    *reason = "not a readable BREP file";
    return false;
  }
  // The true asks for an assembly, so the members of a compound become components that AddLabel
  // visits as separate parts.
  XCAFDoc_DocumentTool::ShapeTool(doc->Main())->AddShape(shape, true);
  return true;
}

}  // namespace

bool ReadCadFile(const std::string& path, const ImportOptions& options, Model* model, std::string* error) {
  std::string extension = path.substr(path.rfind('.'));
  for (char& c : extension) c = char(std::tolower((unsigned char)c));
  std::string reason;
  try {
    Handle(XCAFApp_Application) app = XCAFApp_Application::GetApplication();
    Handle(TDocStd_Document) doc;
    app->NewDocument("MDTV-XCAF", doc);
    Handle(Indicator) indicator = new Indicator(&options);
    Message_ProgressScope scope(indicator->Start(), "import", 100);
    bool ok = ReadDocument(path, extension, doc, scope.Next(60), &reason);
    if (ok) {
      CadWalk w;
      w.model = model;
      w.shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
      w.colours = XCAFDoc_DocumentTool::ColorTool(doc->Main());
      w.layers = XCAFDoc_DocumentTool::LayerTool(doc->Main());
      TDF_LabelSequence free;
      w.shapes->GetFreeShapes(free);
      TopoDS_Compound all;
      BRep_Builder builder;
      builder.MakeCompound(all);
      Bnd_Box box;
      for (int i = 1; i <= free.Length(); i++) {
        TopoDS_Shape s = XCAFDoc_ShapeTool::GetShape(free.Value(i));
        // The compound refers to the document's shapes and does not copy their geometry, so the
        // triangles the mesher stores are there when PartMeshes reaches the same faces through
        // their labels.
        builder.Add(all, s);
        BRepBndLib::Add(s, box);
      }
      if (box.IsVoid()) {
        reason = "holds no shapes";
        ok = false;
      } else {
        IMeshTools_Parameters params;
        // The root of SquareExtent is the box's diagonal. A box of 100 x 100 x 50 has a diagonal
        // of 150, so an option of 0.001 allows a deviation of 0.15. The lower bound keeps the
        // value positive for a tiny model or a zero option.
        params.Deflection = std::max(options.deflection * std::sqrt(box.SquareExtent()), 1e-7);
        // In radians, about 29 degrees. It keeps small rounded features from turning into coarse
        // facets where the deflection alone would allow it.
        params.Angle = 0.5;
        params.Relative = false;
        params.InParallel = true;
        BRepMesh_IncrementalMesh mesher(all, params, scope.Next(40));
        for (int i = 1; i <= free.Length(); i++) {
          model->roots.push_back(
              AddLabel(&w, free.Value(i), LabelName(free.Value(i)), TopLoc_Location(), nullptr, ""));
        }
      }
    }
    app->Close(doc);
    if (!ok) {
      *error = "cannot read " + path + ": " + reason;
      *model = Model();
      return false;
    }
  } catch (const Standard_Failure& e) {
    *error = "cannot read " + path + ": " +
             (e.GetMessageString() && *e.GetMessageString() ? e.GetMessageString() : e.DynamicType()->Name());
    *model = Model();
    return false;
  }
  Prune(model);
  if (model->meshes.empty() || ModelPolygonCount(*model) == 0) {
    *error = path + " holds no polygons";
    *model = Model();
    return false;
  }
  // STEP and IGES are Z-up; a stated --up y turns the model as it would a mesh.
  if (options.up == UP_Y) {
    model->turnedFromY = true;
    static const double kYUpToZUp[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}};
    // Turning the roots is enough, since a child's transform is applied before its parent's.
    // Multiplying on the right puts the turn after the root's own transform, so the point (1, 2,
    // 3) ends at (1, -3, 2).
    for (int r : model->roots) {
      double(&t)[4][4] = model->nodes[r].transform;
      double out[4][4];
      for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
          double s = 0;
          for (int k = 0; k < 4; k++) s += t[i][k] * kYUpToZUp[k][j];
          out[i][j] = s;
        }
      std::memcpy(t, out, sizeof out);
    }
  }
  return true;
}
