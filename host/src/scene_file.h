// The saved scene: one text file, one record a line, written and read only by the host.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/src/host.h"
#include "host/src/text.h"

namespace zrhost {

// Reads the lines of a scene file in order, reporting errors with their line number.
class SceneReader {
public:
    SceneReader(std::string path, std::vector<std::string> lines);
    // The next non-blank line's tokens; false at the end of the file.
    bool next(std::vector<Token>& tokens);
    // As next, but the end of the file is an error.
    void expectNext(std::vector<Token>& tokens);
    [[noreturn]] void fail(const std::string& message) const;
    [[noreturn]] void failAt(int line, const std::string& message) const;
    int line() const { return line_; }

    int intAt(const std::vector<Token>& t, size_t i) const;
    float floatAt(const std::vector<Token>& t, size_t i) const;
    double doubleAt(const std::vector<Token>& t, size_t i) const;
    void arity(const std::vector<Token>& t, size_t n) const;  // exactly n tokens

private:
    std::string path_;
    std::vector<std::string> lines_;
    size_t index_ = 0;
    int line_ = 0;
};

// A part of the scene kept by a later layer of the host (operators, dialogs, curves):
// it writes its own top-level records and reads those starting with its keyword.
class SceneFileSection {
public:
    virtual ~SceneFileSection() = default;
    virtual const char* keyword() const = 0;
    virtual void write(const Scene& scene, std::ostream& out) const = 0;
    // Called with the tokens of a line starting with keyword(); may read further lines.
    virtual void read(const std::vector<Token>& tokens, SceneReader& reader,
                      Scene& scene) const = 0;
    // After the whole file is read: checks references, reporting through reader.fail.
    virtual void validate(const Scene& scene, const SceneReader& reader) const {
        (void)scene;
        (void)reader;
    }
};
void registerSceneFileSection(std::unique_ptr<SceneFileSection> section);

// Throws SessionError on failure; nothing is written to path unless the whole file is.
void writeSceneFile(const Scene& scene, const std::string& path);
// Throws SessionError("<path>:<line>: <why>") on any fault; the result is a complete scene.
std::unique_ptr<Scene> readSceneFile(const std::string& path);

bool hostIsLittleEndian();

}  // namespace zrhost
