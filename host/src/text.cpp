/*
 * Splits text lines into tokens and turns numbers and bytes into text and back. quote and tokenize
 * are a pair: a string written by quote is read back by tokenize as one quoted token with the same
 * text. The number parsers convert with the C library and then check that the whole string was
 * used; they write their result last, so a failed parse leaves the caller's value as it was. The
 * functions share no state of their own, but the parsers clear and read errno.
 */
#include "host/src/text.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zrhost {

bool tokenize(const std::string& line, std::vector<Token>& tokens, std::string& error) {
    tokens.clear();
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '#' && !(i + 1 < n && line[i + 1] >= '0' && line[i + 1] <= '9')) {
            // "#<digits>" names an element by id; any other '#' starts a comment.
            break;
        } else if (c == '"') {
            // A closing quote ends the token without a blank after it, so "a"b gives the quoted
            // token a and then the word b. An empty pair of quotes gives an empty token; the
            // quoted flag tells such a token from a plain word.
            Token t;
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                char q = line[i++];
                if (q == '"') {
                    closed = true;
                    break;
                }
                // A backslash before any other character stays in the text, so \t is read as two
                // characters. The test of i keeps a backslash at the end of the line from looking
                // past it.
                if (q == '\\' && i < n && (line[i] == '"' || line[i] == '\\' || line[i] == 'n')) {
                    q = line[i] == 'n' ? '\n' : line[i];
                    ++i;
                }
                t.text.push_back(q);
            }
            if (!closed) {
                error = "unterminated quoted string";
                return false;
            }
            tokens.push_back(std::move(t));
        } else {
            // Quotes and '#' inside a word are ordinary characters: ab#c is one token, because a
            // comment is looked for just where a token could start.
            Token t;
            while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n')
                t.text.push_back(line[i++]);
            tokens.push_back(std::move(t));
        }
    }
    return true;
}

std::string quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

bool parseLong(const std::string& text, long& value) {
    if (text.empty())
        return false;
    // strtol sets errno on an error but does not reset it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // For "12x" the conversion stops after two of three characters, so end falls short and the
    // text is refused.
    if (errno != 0 || end != text.c_str() + text.size())
        return false;
    value = v;
    return true;
}

bool parseInt(const std::string& text, int& value) {
    long v;
    // The range is checked before narrowing: where long has 64 bits, 3000000000 passes parseLong
    // but fails here.
    if (!parseLong(text, v) || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool parseDouble(const std::string& text, double& value) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // ERANGE also reports underflow. Testing for infinity refuses 1e400 but lets a number too
    // small for a double through as the tiny value or zero that strtod returns.
    if (errno == ERANGE && std::isinf(v))
        return false;
    if (end != text.c_str() + text.size())
        return false;
    value = v;
    return true;
}

bool parseFloat(const std::string& text, float& value) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    // Converting straight to float rounds once, and the range is that of float: 1e39 is refused
    // here although parseDouble takes it.
    const float v = std::strtof(text.c_str(), &end);
    if (errno == ERANGE && std::isinf(v))
        return false;
    if (end != text.c_str() + text.size())
        return false;
    value = v;
    return true;
}

std::string formatFloat(float value) {
    char buf[32];
    // Nine significant digits tell any two floats apart; 17 do the same for doubles in
    // formatDouble.
    std::snprintf(buf, sizeof(buf), "%.9g", static_cast<double>(value));
    return buf;
}

std::string formatDouble(double value) {
    char buf[40];
    std::snprintf(buf, sizeof(buf), "%.17g", value);
    return buf;
}

std::string toHex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // The high half comes first, so 163 becomes "a3".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

bool fromHex(const std::string& text, std::vector<unsigned char>& bytes) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // An odd length is refused before bytes is touched, whereas a bad digit further on leaves the
    // bytes decoded so far.
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

}  // namespace zrhost
