// A JSON reader for tests that check what a program printed.
#include "support/json_value.h"

#include <cstdlib>
#include <cstring>

namespace rynapi::test {
namespace {

class Parser {
public:
    explicit Parser(const std::string& text) : m_text(text) {}

    bool Document(JsonValue* pValue) {
        if (!Value(pValue, 0)) return false;
        SkipSpace();
        return m_pos == m_text.size() || Fail("text after the value");
    }
    const std::string& error() const { return m_error; }

private:
    static constexpr int kMaxDepth = 64;

    bool Fail(const std::string& what) {
        if (m_error.empty()) m_error = what + " at offset " + std::to_string(m_pos);
        return false;
    }
    void SkipSpace() {
        while (m_pos < m_text.size() && std::strchr(" \t\r\n", m_text[m_pos]) != nullptr) ++m_pos;
    }
    bool Take(char c) {
        SkipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool Word(const char* word) {
        const size_t length = std::strlen(word);
        if (m_text.compare(m_pos, length, word) != 0) return Fail("an unknown word");
        m_pos += length;
        return true;
    }

    bool Value(JsonValue* pValue, int depth) {
        if (depth > kMaxDepth) return Fail("nesting too deep");
        SkipSpace();
        if (m_pos >= m_text.size()) return Fail("a missing value");
        const char c = m_text[m_pos];
        if (c == '{') return Object(pValue, depth);
        if (c == '[') return Array(pValue, depth);
        if (c == '"') {
            pValue->kind = JsonValue::Kind::kString;
            return String(&pValue->text);
        }
        if (c == 't' || c == 'f') {
            pValue->kind = JsonValue::Kind::kBool;
            pValue->boolean = c == 't';
            return Word(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            pValue->kind = JsonValue::Kind::kNull;
            return Word("null");
        }
        return Number(pValue);
    }

    bool Number(JsonValue* pValue) {
        const size_t start = m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == '-') ++m_pos;
        while (m_pos < m_text.size() && std::strchr("0123456789.eE+-", m_text[m_pos]) != nullptr) ++m_pos;
        const std::string number = m_text.substr(start, m_pos - start);
        char* end = nullptr;
        std::strtod(number.c_str(), &end);
        if (number.empty() || end != number.c_str() + number.size()) {
            m_pos = start;
            return Fail("not a value");
        }
        pValue->kind = JsonValue::Kind::kNumber;
        pValue->text = number;
        return true;
    }

    bool Hex4(unsigned* pCode) {
        if (m_pos + 4 > m_text.size()) return Fail("a short \\u escape");
        const std::string digits = m_text.substr(m_pos, 4);
        char* end = nullptr;
        *pCode = static_cast<unsigned>(std::strtoul(digits.c_str(), &end, 16));
        if (end != digits.c_str() + 4) return Fail("a wrong \\u escape");
        m_pos += 4;
        return true;
    }

    static void AppendUtf8(unsigned code, std::string* pOut) {
        if (code < 0x80) {
            *pOut += static_cast<char>(code);
        } else if (code < 0x800) {
            *pOut += static_cast<char>(0xC0 | (code >> 6));
            *pOut += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *pOut += static_cast<char>(0xE0 | (code >> 12));
            *pOut += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *pOut += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *pOut += static_cast<char>(0xF0 | (code >> 18));
            *pOut += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *pOut += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *pOut += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool String(std::string* pOut) {
        ++m_pos;  // the opening quote
        pOut->clear();
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return Fail("a control character in a string");
            if (c != '\\') {
                *pOut += c;
                continue;
            }
            if (m_pos >= m_text.size()) break;
            const char escape = m_text[m_pos++];
            static const char kSimple[] = "\"\\/bfnrt";
            static const char kMeaning[] = "\"\\/\b\f\n\r\t";
            if (const char* simple = std::strchr(kSimple, escape); simple != nullptr && escape != '\0') {
                *pOut += kMeaning[simple - kSimple];
                continue;
            }
            if (escape != 'u') return Fail("an unknown escape");
            unsigned code = 0;
            if (!Hex4(&code)) return false;
            if (code >= 0xD800 && code < 0xDC00) {
                unsigned low = 0;
                if (m_text.compare(m_pos, 2, "\\u") != 0) return Fail("a lone surrogate");
                m_pos += 2;
                if (!Hex4(&low) || low < 0xDC00 || low >= 0xE000) return Fail("a lone surrogate");
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            AppendUtf8(code, pOut);
        }
        return Fail("an unterminated string");
    }

    bool Array(JsonValue* pValue, int depth) {
        ++m_pos;
        pValue->kind = JsonValue::Kind::kArray;
        if (Take(']')) return true;
        do {
            JsonValue item;
            if (!Value(&item, depth + 1)) return false;
            pValue->items.push_back(std::move(item));
        } while (Take(','));
        return Take(']') || Fail("a missing , or ]");
    }

    bool Object(JsonValue* pValue, int depth) {
        ++m_pos;
        pValue->kind = JsonValue::Kind::kObject;
        if (Take('}')) return true;
        do {
            SkipSpace();
            if (m_pos >= m_text.size() || m_text[m_pos] != '"') return Fail("a missing member name");
            std::string name;
            if (!String(&name)) return false;
            if (pValue->Member(name) != nullptr) return Fail("a repeated member \"" + name + "\"");
            if (!Take(':')) return Fail("a missing :");
            JsonValue member;
            if (!Value(&member, depth + 1)) return false;
            pValue->members.emplace_back(std::move(name), std::move(member));
        } while (Take(','));
        return Take('}') || Fail("a missing , or }");
    }

    const std::string& m_text;
    size_t m_pos = 0;
    std::string m_error;
};

}  // namespace

const JsonValue* JsonValue::Member(const std::string& name) const {
    for (const auto& member : members) {
        if (member.first == name) return &member.second;
    }
    return nullptr;
}

bool ParseJson(const std::string& text, JsonValue* pValue, std::string* pError) {
    Parser parser(text);
    *pValue = JsonValue();
    if (parser.Document(pValue)) return true;
    *pError = parser.error();
    return false;
}

}  // namespace rynapi::test
