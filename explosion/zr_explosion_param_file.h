// The explosion's parameter file (.zrd): every parameter as one keyword line of text, so that
// an explosion's settings move from one scene to another. One table of keywords drives the
// writer and the reader.
#pragma once

#include <array>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "explosion/zr_explosion_operator.h"

enum ExplosionParameterType : int { PARAM_INT = 0, PARAM_FLOAT = 1, PARAM_SPECIAL = 2 };

struct ExplosionParameterRow {
    const char* keyword;
    ExplosionParameterType type;
    int count;  // 1, or 3: one value per kind
};

constexpr int kExplosionParameterRows = 139;
// Rows the writer prints; the last three (the radii of earlier files) are only read.
constexpr int kExplosionParameterRowsWritten = 136;
constexpr int kParameterRowVertices = 32;
constexpr int kParameterRowShapeFrame = 65;
constexpr int kParameterRowFirstShader = 80;
constexpr int kParameterRowFirstShaderInt = 115;
constexpr int kParameterRowFirstControl = 118;

// Longest line the reader takes; a longer line is passed over whole.
constexpr size_t kParameterLineMax = 254;
// Longest first token that can name a row.
constexpr size_t kParameterTokenMax = 39;
// Bounds on the icon shape data of a file.
constexpr int kParameterShapeMax = 10000;
constexpr int kParameterVertexMax = 100000;
constexpr long long kParameterShapeVertexMax = 4000000;

extern const ExplosionParameterRow kExplosionParameterRow[kExplosionParameterRows];

// Row of a keyword, -1 when it names none.
int findParameterRow(const char* keyword);

// The whole text of a parameter file: header, version line, then rows 0 to 135 that apply.
// The main dialog's values come from the file image; the icon shapes from the operator's shape
// data, each vertex with the tag of the same index in tags (0 beyond its end).
std::string formatParameterFile(const CExplosionOperator& op, const std::vector<int16_t>& tags,
                                const std::tm& when);

// The number after the first "#VERSION:" (any case) of the text, 0 without one.
int probeParameterVersion(const std::string& text);

// What a read found beside the values: the rows met, the first row whose line held fewer
// numbers than the row needs or a number that is not finite, and the shape-frame lines.
struct ParameterFileReport {
    std::array<bool, kExplosionParameterRows> seen{};
    int shortRow = -1;
    int nonFiniteRow = -1;
    size_t shapeFrameLines = 0;
};

// Reads the rows of a parameter file's text into the live operator; 0, or 4 for a corrupted
// file (vertex or shape-frame lines before their counts, counts that do not match the vertex
// lines or exceed the bounds). The icon shape data read is left in the operator's shape
// vectors, the tags of the first shape in tags.
int readParameterText(CExplosionOperator& op, const std::string& text, std::vector<int16_t>& tags,
                      ParameterFileReport* report = nullptr);

// Why the text read into op is no whole parameter file, empty when it is: a file lacks rows
// every saved file holds (all but the shader, control and icon-shape rows), a row whose values
// do not parse, a non-finite value, or fewer shape frames than shapes.
std::string incompleteParameterFile(const CExplosionOperator& op, const ParameterFileReport& r);

// The same on an open file (read to its end, at most kParameterFileMax bytes; a longer file is
// corrupt).
constexpr size_t kParameterFileMax = 256u << 20;
int readParameterFile(CExplosionOperator& op, std::FILE* file, std::vector<int16_t>& tags);

// Copies every value a row of the table names (and what the reader sets besides them: the
// icon type and part, the shape data, the stream axes, the weighting exponent, the radii)
// from one operator into another, so that a file can be read into a working copy first.
void copyParameterRows(CExplosionOperator& from, CExplosionOperator& to);

// Writes the .zrd named after the operator's parameter-file name; 0 when written, not 0 when
// it cannot be opened ("Can't open output file %s\n").
int writeParameterFile(const CExplosionOperator& op, const std::vector<int16_t>& tags);
