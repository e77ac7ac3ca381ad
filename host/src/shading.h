// Materials, shaders and shader databases of the stand-in. A database is an element of the
// database chapter named by its folder; a shader is a sub-element of its material (owner
// word), with the custom values its shader file declares.
#pragma once

#include <string>

#include "host/src/host.h"
#include "host/src/op_instance.h"

namespace zrhost {

struct Shading {
    // Material.
    int shadingModel = 0;
    float diffuse[3] = {1.0f, 1.0f, 1.0f};
    float transparency = 0.0f;
    // Shader.
    int kind = 0;
    std::string file;    // as given, inside the database's kind folder
    std::string folder;  // the database's folder
    CustomValues values;
};

// The folder name of a shader kind inside a library ("" for kinds without one).
const char* shaderKindFolderName(int kind);

// Reads the custom values a shader file declares, one per line: "<type> <name> [default]"
// with type string, float, int, state or color. Other lines are skipped.
void declareShaderValues(const std::string& text, CustomValues& values);

// Custom-value list handles of shaders lie above every context handle: the shader's
// element id plus this base. Values are those the shader file declares.
constexpr int kShaderValueListBase = 0x40000000;
CustomValues* shaderValueList(Host& host, const SAA_Scene* scene, int list);

// The host's dodecahedron: 20 vertices at the given radius, 12 pentagons facing outwards.
void makeDodecahedron(Model& m, float radius);

}  // namespace zrhost
