// Thousands of scripts made by mutating the library's two scripts and a few others, from a
// fixed seed, each registered and then removed, machine-wide and per user, below scratch
// keys standing for HKEY_CLASSES_ROOT and HKEY_CURRENT_USER. Whatever the text: the run
// ends (no crash, no stack overflow), its result is S_OK or a defined failure, nothing is
// written outside the classes root, and per user nothing outside the user's classes.
#include "registration/registrar.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/hresult_printer.h"
#include "support/per_user_scope.h"
#include "support/registry_call_watch.h"
#include "support/registry_tree.h"
#include "support/scratch_registry_key.h"

namespace rynapi {
namespace {

using test::Narrow;

constexpr unsigned kSeed = 20240613;
constexpr int kScripts = 5000;

// The text of one of this program's script resources (the library's own two).
std::wstring ScriptResource(UINT id) {
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(self, MAKEINTRESOURCEW(id), L"REGISTRY");
    if (resource == nullptr) return {};
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(self, resource)));
    const int cb = static_cast<int>(SizeofResource(self, resource));
    std::wstring text(static_cast<size_t>(cb), L'\0');
    text.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, bytes, cb, &text[0], cb)));
    return text;
}

// Tokens that the mutations put in: the language's words, punctuation, type letters,
// quoting, placeholders, and every spelling of the classes root. No other root name: any
// key a script names lies below the classes root.
const std::vector<std::wstring> kDictionary = {L"{",
                                               L"}",
                                               L"=",
                                               L"s",
                                               L"S",
                                               L"d",
                                               L"b",
                                               L"m",
                                               L"q",
                                               L"ss",
                                               L"Val",
                                               L"val",
                                               L"ForceRemove",
                                               L"NoRemove",
                                               L"Delete",
                                               L"HKCR",
                                               L"hkcr",
                                               L"HKEY_CLASSES_ROOT",
                                               L"HkEy_ClAsSeS_rOoT",
                                               L"HK\u00ADCR",
                                               L"''",
                                               L"'k''s'",
                                               L"k's",
                                               L"Vers}ion",
                                               L"'{'",
                                               L"'}'",
                                               L"'a b'",
                                               L"'x",
                                               L"a\\b",
                                               L"}x",
                                               L"{x",
                                               L"%MODULE%",
                                               L"%%",
                                               L"%",
                                               L"%NOTDEFINED%",
                                               L"CLSID",
                                               L"TypeLib",
                                               L"'1f'",
                                               L"'1'",
                                               L"'a\\0b'",
                                               L"'4294967296'",
                                               L"'twelve'",
                                               L"k",
                                               L"''''",
                                               L"'%MODULE%'"};

// Characters that single-character mutations use: no letter, so no mutation can spell a
// root name other than the classes root's.
const std::wstring kCharacters = L"'{}=%\\ \t\r\n\u00ADk0";

class Mutator {
public:
    explicit Mutator(unsigned seed) : m_random(seed) {}

    std::wstring Mutate(const std::vector<std::wstring>& seeds) {
        std::wstring text = seeds[Below(seeds.size())];
        const size_t rounds = 1 + Below(3);
        for (size_t i = 0; i < rounds; ++i) text = MutateOnce(text, seeds);
        return text;
    }

private:
    size_t Below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(m_random); }

    static std::vector<std::wstring> Tokens(const std::wstring& text) {
        std::vector<std::wstring> tokens;
        std::wstring current;
        for (wchar_t c : text) {
            if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') {
                if (!current.empty()) tokens.push_back(current);
                current.clear();
            } else {
                current += c;
            }
        }
        if (!current.empty()) tokens.push_back(current);
        return tokens;
    }

    static std::wstring Join(const std::vector<std::wstring>& tokens) {
        std::wstring text;
        for (const std::wstring& token : tokens) text += token + L" ";
        return text;
    }

    std::wstring MutateOnce(const std::wstring& text, const std::vector<std::wstring>& seeds) {
        std::vector<std::wstring> tokens = Tokens(text);
        const size_t at = Below(tokens.size() + 1);
        const std::wstring& word = kDictionary[Below(kDictionary.size())];
        switch (Below(8)) {
            case 0:  // a token replaced
                if (at < tokens.size()) tokens[at] = word;
                return Join(tokens);
            case 1:  // a token put in
                tokens.insert(tokens.begin() + static_cast<ptrdiff_t>(at), word);
                return Join(tokens);
            case 2:  // a token taken out
                if (at < tokens.size()) tokens.erase(tokens.begin() + static_cast<ptrdiff_t>(at));
                return Join(tokens);
            case 3: {  // a run of tokens repeated
                const size_t length = Below(tokens.size() - std::min(at, tokens.size()) + 1);
                std::vector<std::wstring> run(tokens.begin() + static_cast<ptrdiff_t>(at),
                                              tokens.begin() + static_cast<ptrdiff_t>(at + length));
                tokens.insert(tokens.begin() + static_cast<ptrdiff_t>(at), run.begin(), run.end());
                return Join(tokens);
            }
            case 4: {  // blocks nested, up to three times the nesting limit
                const size_t depth = 1 + Below(3 * kMaxBlockDepth);
                std::vector<std::wstring> nested;
                for (size_t i = 0; i < depth; ++i) {
                    nested.push_back(L"k");
                    nested.push_back(L"{");
                }
                for (size_t i = 0; i < depth; ++i) nested.push_back(L"}");
                tokens.insert(tokens.begin() + static_cast<ptrdiff_t>(at), nested.begin(), nested.end());
                return Join(tokens);
            }
            case 5: {  // two scripts spliced
                const std::vector<std::wstring> other = Tokens(seeds[Below(seeds.size())]);
                const size_t from = Below(other.size() + 1);
                tokens.resize(std::min(at, tokens.size()));
                tokens.insert(tokens.end(), other.begin() + static_cast<ptrdiff_t>(from), other.end());
                return Join(tokens);
            }
            default: {  // one character put in, replaced or taken out, anywhere in the text
                std::wstring out = text;
                const size_t position = Below(out.size() + 1);
                const wchar_t c = kCharacters[Below(kCharacters.size())];
                switch (Below(3)) {
                    case 0:
                        out.insert(position, 1, c);
                        break;
                    case 1:
                        if (position < out.size()) out[position] = c;
                        break;
                    default:
                        if (position < out.size()) out.erase(position, 1);
                        break;
                }
                return out;
            }
        }
    }

    std::mt19937 m_random;
};

// The failures a script may end with: a parse error, the B and placeholder-name errors,
// a D text the conversion refuses, and the registry's own codes.
bool IsDefinedResult(HRESULT hr) {
    return hr == S_OK || hr == DISP_E_EXCEPTION || hr == E_FAIL || hr == E_OUTOFMEMORY ||
           hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW ||
           (FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_WIN32);
}

TEST(ScriptFuzzTest, EveryScriptEndsDefinedAndWritesOnlyBelowItsRoot) {
    std::vector<std::wstring> seeds = {
        ScriptResource(106),
        ScriptResource(101),
        L"HKCR { NoRemove k { val s = s 'text' val d = d '42' val b = b '1fA0' val m = m 'a\\0b' "
        L"ForceRemove f = s 'y' { x } Delete gone } }",
        L"HKCR { 'key one' = s 'it''s' { val 'v w' = s '{}' NoRemove Val kept = s 'k' } }\r\nHKCR { second }",
        L"HKEY_CLASSES_ROOT { ForceRemove NoRemove z { 'q''}' } }",
    };
    ASSERT_FALSE(seeds[0].empty());
    ASSERT_FALSE(seeds[1].empty());

    test::RegistryCallWatch watch(GetModuleHandleW(nullptr));
    ASSERT_TRUE(watch.Installed());

    test::ScratchClassesAndUser roots;
    ASSERT_NE(nullptr, roots.classes());
    ASSERT_NE(nullptr, roots.user());

    Mutator mutator(kSeed);
    std::map<HRESULT, int> results;
    for (int i = 0; i < kScripts; ++i) {
        const std::wstring script = mutator.Mutate(seeds);
        const bool perUser = i % 2 == 1;
        SCOPED_TRACE("script " + std::to_string(i) + (perUser ? " per user: " : ": ") + Narrow(script));
        test::PerUserScope scope(perUser);
        watch.AllowChangesBelow({perUser ? L"HKEY_CURRENT_USER\\Software\\Classes" : L"HKEY_CLASSES_ROOT"});
        for (const bool bRegister : {true, false}) {
            CScriptRegistrar registrar;
            ASSERT_HR(S_OK, registrar.DefineReplacement(L"Module", L"C:\\it''s\\rynapi.dll"));
            ScriptParser parser{nullptr, &registrar};
            watch.Arm();
            const HRESULT hr = ApplyScript(parser, script.c_str(), bRegister);
            watch.Disarm();
            ++results[hr];
            EXPECT_TRUE(IsDefinedResult(hr))
                << (bRegister ? "registration " : "removal ") << test::HrText(hr);
            for (const std::wstring& change : watch.Violations())
                ADD_FAILURE() << "outside: " << Narrow(change);
        }
        RegDeleteTreeW(roots.classes(), nullptr);
        RegDeleteTreeW(roots.user(), nullptr);
        if (HasFailure()) break;
    }
    for (const auto& [hr, count] : results) std::printf("%s: %d\n", test::HrText(hr).c_str(), count);
}

}  // namespace
}  // namespace rynapi
