// Output folders and base paths of the simulations. Every path text lives in a buffer of
// kZRMaxPath bytes; a text that would not fit is never cut, the next source is used instead.
#pragma once

#include <initializer_list>
#include <string>

// How a path is cut to its directory. The fluid always cuts at the last separator; the
// particle system and the explosion keep a separator that is the only one and not the last
// character, so that C:\run gives C:\ and /run gives /.
enum class ZRTrimForm { LastSeparator, KeepRoot };

// The first of ZR_PARTICLE_PATH, TEMP, TMP, HOME that is set, not empty and short enough,
// else "./"; a separator is appended when the text does not end in one. Answers the
// variable taken, or null for "./".
const char* defaultOutputDirectory(char* out);

// -1 when the path names an existing directory, 1 when it does not exist or is no
// directory, 0 for a null or empty path.
int checkDirectory(const char* path);

// The path's last component, without a leading separator; a path ending in a separator
// becomes empty.
void stripDirectory(char* path);

// The path's directory part, in place.
void trimToDirectory(char* path, ZRTrimForm form);

// When clear, the path starts empty. A path whose directory exists stays as it is (false);
// any other becomes the default directory followed by its last component, or by
// defaultBase when that is empty or would not fit (true).
bool normaliseOutputPath(char* path, bool clear, const char* defaultBase, ZRTrimForm form);

// The warning for a new operator's frames put in folder, which the variable taken gave (null:
// "./"), or empty when taken is one of named, the variables an artist sets for the frames.
std::string defaultFolderNote(std::initializer_list<const char*> named, const char* taken,
                              const char* folder);
// The warning for a typed path (of any length) whose folder does not exist, moved to path.
std::string movedPathNote(const char* typed, const char* path);
// The warning for an output path that normaliseOutputPath moved (typed: the path before, null
// for a new operator's), or empty when the frames go where the artist typed or
// ZR_PARTICLE_PATH named.
std::string outputFolderNote(const char* typed, const char* path);
// True the first time this library is given that note in this run, so that it is shown once.
bool firstOutputFolderNote(const std::string& note);
// Forgets the notes shown (tests; a library's reset).
void resetOutputFolderNotes();
