// Line tokens shared by the scene file and session scripts: words separated by blanks,
// "quoted strings" with \" \\ and \n escapes, '#' starting a comment outside quotes.
#pragma once

#include <string>
#include <vector>

namespace zrhost {

struct Token {
    std::string text;
    bool quoted = false;
};

// Fills tokens; false with a reason for an unterminated quote.
bool tokenize(const std::string& line, std::vector<Token>& tokens, std::string& error);
std::string quote(const std::string& text);

// Whole-token numbers; false for anything else (trailing characters, out of range).
bool parseInt(const std::string& text, int& value);
bool parseLong(const std::string& text, long& value);
bool parseFloat(const std::string& text, float& value);
bool parseDouble(const std::string& text, double& value);

// Round-trip text of floating values.
std::string formatFloat(float value);
std::string formatDouble(double value);

std::string toHex(const std::vector<unsigned char>& bytes);
bool fromHex(const std::string& text, std::vector<unsigned char>& bytes);

}  // namespace zrhost
