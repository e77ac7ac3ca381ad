// Where the explosion's volume shader comes from: the host's shader library named in its
// system resource file, and the names derived from the shader file name.
#pragma once

#include <cstddef>

#include "explosion/zr_explosion_operator.h"

constexpr const char* kExplosionLibraryNotFound = "Shader library not found";
constexpr const char* kExplosionShaderNotFound = "Shader not found";

// Scans a resource file for its "Shader_Lib" entries: each takes the second of the two tokens
// after it, followed by the separator and "MATERIAL_SHADERS"; the last usable entry wins.
// folder (kExplosionPathSize bytes) is emptied first and stays empty without an entry; an
// entry too long for it is passed over. False when the file cannot be opened.
bool parseShaderLibraryResource(const char* rsrcPath, char* folder);

// The library folder from SI_LOCATION's system resource file into the operator; a missing
// variable or file shows "Can't open DatabaseSys.rsrc" and leaves the folder empty. The shader
// file name becomes "Shader library not found" for the caller to set.
void explosionShaderLibrary(CExplosionOperator& op);
// The same search for the folder alone; the shader file name is left as it is.
void findExplosionShaderFolder(CExplosionOperator& op);

// 1 for the library's own shader file name, else 2.
int explosionShaderLinkFor(const char* shaderFile);
// The name with its first ".mat" replaced by ".vol" and the rest dropped; unchanged without
// ".mat". False when it does not fit in size.
bool explosionVolumeShaderName(char* out, size_t size, const char* shaderFile);
// The library folder cut before the separator that precedes "MATERIAL_SHADERS"; false when the
// folder does not name it (out is then empty).
bool explosionDatabaseFolder(char* out, size_t size, const char* libraryFolder);
