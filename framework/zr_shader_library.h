// Finding the host's shader library that holds a display shader: the host lists its databases
// in resource files under the folders named by SI_LOCATION and SI_DBDIR.
#pragma once

#include <string>

// Every folder and path text here lives in a buffer of kZRMaxPath bytes.

// 1 when a library holding the shader file was found (out holds its folder); 0 otherwise,
// out then holding the path of the first shader-library database seen, or empty.
int findShaderLibrary(char* out, const char* shaderFile, int kind);

// Scans one resource file; label names it in the "Cannot open %s" message.
int scanShaderDatabase(const char* rsrcPath, char* out, const char* label, const char* shaderFile,
                       int kind);

// Whether folder + kind folder + separator + file can be opened; false for an empty folder or
// a path that does not fit.
bool shaderExists(const char* folder, const char* shaderFile, int kind);

// out := the variable's value + suffix + file; false when the variable is not set or the
// path does not fit (out is then empty).
bool envFilePath(char* out, const char* variable, const char* suffix, const char* file);

// The separator followed by the kind's folder name, or the separator alone for a kind
// without folder.
std::string shaderKindFolder(int kind);
