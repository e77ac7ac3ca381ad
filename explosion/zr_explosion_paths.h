// Paths of the explosion: the output folder, the frame base without its frame suffix, the
// names of the parameter, curve and picture files, and joining a folder and a name. Every
// buffer here holds kExplosionPathSize bytes unless a size is given; a result that does not
// fit is refused, never cut.
#pragma once

#include <cstddef>
#include <string>

// The first of ZR_PARTICLE_PATH, ERUPTA_PARTICLES, TEMP, TMP, HOME that is set, not empty and
// short enough, else "./"; ends in a separator. Answers the variable taken, or null for "./".
const char* explosionOutputFolder(char* dest);

// Shows a note on where the frames go (outputFolderNote and its kin) at level 2, once per run
// of the library; an empty note is not shown. For a new operator the variables that name the
// folder are ZR_PARTICLE_PATH and ERUPTA_PARTICLES.
void sayExplosionFolderNote(const std::string& note);

// Cuts a frame suffix from the end: for a path of at least 4 characters, walks back to the
// last separator or the second dot and cuts at the leftmost dot met. "a.b.c.zrp" gives "a.b",
// "base.5.zrp" gives "base"; the first character is never looked at.
void stripFrameSuffix(char* path);

// out := name with the extension of its last component replaced by ext ("zrd", "zrb", "zri"),
// or "." ext appended when the last component has no dot. False when it does not fit in size
// (out is then empty).
bool deriveExplosionFileName(char* out, size_t size, const char* name, const char* ext);

// out := folder, a separator unless the folder is empty or ends in one, and name. False when
// it does not fit (out is then empty).
bool explosionJoinPath(char* out, size_t size, const char* folder, const char* name);
