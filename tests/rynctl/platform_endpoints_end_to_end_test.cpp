// rynctl on the platform's own endpoints, in a Wine prefix made afresh for this program
// (CMake's fixture): ALSA's null device gives it one render and one capture endpoint.
// rynapi.dll and the endpoint store, registered by regsvr32 for the run, switch the
// default capture endpoint, whose PKEY_InboundNR the store keeps under the platform's
// key of the endpoint (FxProperties), read back here with reg.exe.
//
// The program runs without a display (its CTest rule), so rynapi's message boxes cannot
// appear: a read before the first write fails at once, as on a machine without a desktop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cwctype>
#include <fstream>
#include <vector>

#include "error_shape.h"
#include "support/apartment.h"
#include "support/audio_endpoints.h"
#include "support/end_to_end.h"
#include "support/message_box_watcher.h"

namespace rynapi::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

[[maybe_unused]] const auto* const kServers = testing::AddGlobalTestEnvironment(new RegisteredServers);

// PKEY_InboundNR in the observed form: VT_BLOB, two bytes 0, DWORD 1, the 8-byte record.
constexpr char kStoredOn[] = "REG_BINARY 41000000010000000100000001000000";
constexpr char kStoredOff[] = "REG_BINARY 41000000010000000100000000000000";

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

ChildResult Rynctl(std::initializer_list<std::wstring> arguments) {
    return RunProgram(BuiltFile("RYNCTL_EXE"), arguments);
}

class PlatformEndpoints : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, m_apartment.Result());
        const std::vector<PlatformAudioEndpoint> endpoints = PlatformAudioEndpoints();
        ASSERT_EQ(2u, endpoints.size()) << "ALSA's null device gives one render and one capture endpoint";
        for (const PlatformAudioEndpoint& endpoint : endpoints) {
            (endpoint.flow == eCapture ? m_capture : m_render) = endpoint;
        }
        ASSERT_EQ(m_capture.id, DefaultCaptureEndpoint().id);
    }

    std::string StoredInboundNR() const { return QueryEffectsValueWithReg(m_capture, kInboundNRKeyName); }

    ApartmentScope m_apartment;
    PlatformAudioEndpoint m_capture;
    PlatformAudioEndpoint m_render;
};

TEST_F(PlatformEndpoints, ListShowsBothEndpointsWithTheirDefaults) {
    EXPECT_EQ(L"In: default", m_capture.friendlyName);
    EXPECT_EQ(L"Out: default", m_render.friendlyName);
    const ChildResult text = Rynctl({L"list"});
    ASSERT_EQ(0u, text.exitCode) << text.err;
    // Capture before render, one line each, whatever order the enumerator gives.
    const std::string allRoles = "  [default: console, multimedia, communications]\n";
    EXPECT_EQ("capture  active      " + Narrow(m_capture.id) + "  In: default" + allRoles +
                  "render   active      " + Narrow(m_render.id) + "  Out: default" + allRoles,
              text.out);

    // The same endpoints in the same order.
    const ChildResult json = Rynctl({L"--json", L"list"});
    ASSERT_EQ(0u, json.exitCode) << json.err;
    EXPECT_EQ("{\"endpoints\": [{\"id\": \"" + Narrow(m_capture.id) +
                  "\", \"name\": \"In: default\", \"flow\": \"capture\", \"state\": \"active\", "
                  "\"default\": [\"console\", \"multimedia\", \"communications\"]}, {\"id\": \"" +
                  Narrow(m_render.id) +
                  "\", \"name\": \"Out: default\", \"flow\": \"render\", \"state\": \"active\", "
                  "\"default\": [\"console\", \"multimedia\", \"communications\"]}]}\n",
              json.out);
}

TEST_F(PlatformEndpoints, IdPrintsTheEndpointOfEachForm) {
    const std::string capture = Narrow(m_capture.id);
    struct Case {
        std::initializer_list<std::wstring> args;
        std::string out;
    };
    const Case cases[] = {
        {{L"id", L"default"}, capture + "\n"},
        {{L"id", L"default", L"--role", L"console"}, capture + "\n"},
        {{L"id", L"default", L"--role", L"multimedia"}, capture + "\n"},
        {{L"id", L"default", L"--role", L"communications"}, capture + "\n"},
        {{L"id", L"--name", L"IN:"}, capture + "\n"},
        {{L"id", L"--name", L"default"}, capture + "\n"},  // "Out: default" is a render endpoint
        {{L"id", m_capture.id}, capture + "\n"},
        {{L"id", m_render.id}, Narrow(m_render.id) + "\n"},  // id switches nothing
        {{L"--json", L"id", L"default"}, "{\"endpoint\": \"" + capture + "\"}\n"},
    };
    for (const Case& c : cases) {
        const ChildResult r = Rynctl(c.args);
        SCOPED_TRACE(r.out);
        EXPECT_EQ(0u, r.exitCode) << r.err;
        EXPECT_EQ(c.out, r.out);
    }
}

// The round trip of the users: rynctl's selections, through rynapi.dll, into the
// store's FxProperties value of the platform's endpoint.
TEST_F(PlatformEndpoints, SwitchesRoundTripIntoFxPropertiesInEveryForm) {
    const std::wstring late = L"--late";
    struct Step {
        std::initializer_list<std::wstring> args;
        const char* out;
        const char* stored;
    };
    const Step steps[] = {
        {{L"enable", L"default"}, "on\n", kStoredOn},
        {{L"status", L"default"}, "on\n", kStoredOn},
        {{L"disable", L"default", L"--role", L"communications"}, "off\n", kStoredOff},
        {{L"status", L"--name", L"in: DEF"}, "off\n", kStoredOff},
        {{late, L"enable", L"--name", L"In:"}, "on\n", kStoredOn},
        {{late, L"status", L"default", L"--role", L"multimedia"}, "on\n", kStoredOn},
        {{late, L"disable", m_capture.id}, "off\n", kStoredOff},
        {{late, L"status", m_capture.id}, "off\n", kStoredOff},
    };
    for (const Step& step : steps) {
        const ChildResult r = Rynctl(step.args);
        SCOPED_TRACE(testing::PrintToString(*(step.args.begin() + 1)));
        ASSERT_TRUE(r.started) << "CreateProcessW failed: " << r.startError;
        EXPECT_EQ(0u, r.exitCode) << r.err;
        EXPECT_EQ(step.out, r.out);
        EXPECT_EQ(step.stored, StoredInboundNR());
    }
    const ChildResult json = Rynctl({L"--json", L"enable", L"default"});
    EXPECT_EQ("{\"endpoint\": \"" + Narrow(m_capture.id) + "\", \"state\": \"on\"}\n", json.out);
    // The render endpoint was never switched.
    EXPECT_EQ("", QueryEffectsValueWithReg(m_render, kInboundNRKeyName));
}

// The machine type in the file header of a module's image (IMAGE_FILE_MACHINE_...), 0 when
// it cannot be read.
WORD ImageMachine(const BYTE* image) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return 0;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    return nt->Signature == IMAGE_NT_SIGNATURE ? nt->FileHeader.Machine : 0;
}

WORD FileMachine(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    std::vector<char> head(4096);
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (file.gcount() < static_cast<std::streamsize>(sizeof(IMAGE_DOS_HEADER))) return 0;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head.data());
    if (dos->e_lfanew < 0 || static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS) > head.size())
        return 0;
    return ImageMachine(reinterpret_cast<const BYTE*>(head.data()));
}

// The VBScript example under the system's own script host, a process of this program's
// machine type (on Windows on ARM the System32 cscript is a native ARM64 process, which
// loads only the ARM64 build; a 32-bit program is shown the 32-bit one): the round trip
// of a script user, into the store's FxProperties value of the platform's endpoint.
TEST_F(PlatformEndpoints, VbscriptExampleRoundTripsFromTheSystemScriptHost) {
    wchar_t system[MAX_PATH] = {};
    ASSERT_NE(0u, GetSystemDirectoryW(system, MAX_PATH));
    const std::wstring host = std::wstring(system) + L"\\cscript.exe";
    EXPECT_EQ(ImageMachine(reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr))), FileMachine(host));

    struct Step {
        const wchar_t* action;  // empty: status only
        const char* out;
        const char* stored;
    };
    const Step steps[] = {
        {L"on", "on\n", kStoredOn},
        {L"", "on\n", kStoredOn},
        {L"off", "off\n", kStoredOff},
        {L"", "off\n", kStoredOff},
    };
    for (const Step& step : steps) {
        std::wstring line = QuoteArgument(host) + L" //nologo " + QuoteArgument(BuiltFile("INBOUND_NR_VBS")) +
                            L" " + QuoteArgument(m_capture.id);
        if (*step.action != L'\0') line += L" " + std::wstring(step.action);
        const ChildResult r = RunChild(line);
        SCOPED_TRACE(testing::PrintToString(std::wstring(step.action)));
        ASSERT_TRUE(r.started) << "CreateProcessW failed: " << r.startError;
        // Wine's cscript answers 0 even when the script fails: its output tells.
        EXPECT_EQ(step.out, WithoutCarriageReturns(r.out)) << r.err;
        EXPECT_EQ(step.stored, StoredInboundNR());
    }
}

// Inbound noise reduction is a capture effect: --name looks among capture endpoints alone,
// and a render endpoint's identifier is refused; the capture endpoints are the candidates.
TEST_F(PlatformEndpoints, RenderEndpointsAreNeitherChosenNorSwitched) {
    ASSERT_EQ(0u, Rynctl({L"enable", L"default"}).exitCode);
    const std::string captureLine = "\n    capture  active      " + Narrow(m_capture.id) + "  In: default";
    struct Case {
        std::vector<std::wstring> args;
        const char* says;
    };
    const Case cases[] = {
        {{L"disable", L"--name", L"out"}, "no active capture endpoint's friendly name contains it"},
        {{L"id", L"--name", L"OUT: default"}, "no active capture endpoint's friendly name contains it"},
        {{L"status", L"--name", L"headset"}, "no active capture endpoint's friendly name contains it"},
        {{L"enable", m_render.id}, "is a render endpoint: inbound noise reduction is a capture effect"},
        {{L"disable", m_render.id}, "is a render endpoint: inbound noise reduction is a capture effect"},
        {{L"status", m_render.id}, "is a render endpoint: inbound noise reduction is a capture effect"},
        {{L"--late", L"enable", m_render.id},
         "is a render endpoint: inbound noise reduction is a capture effect"},
    };
    for (const Case& c : cases) {
        std::wstring line = QuoteArgument(BuiltFile("RYNCTL_EXE"));
        for (const std::wstring& arg : c.args) line += L" " + QuoteArgument(arg);
        const ChildResult result = RunChild(line);
        SCOPED_TRACE(testing::PrintToString(line));
        EXPECT_EQ(2u, result.exitCode);
        EXPECT_EQ("", result.out);
        EXPECT_THAT(result.err, HasSubstr(c.says));
        EXPECT_THAT(result.err, HasSubstr("\n    next step: "));
        EXPECT_THAT(result.err, HasSubstr(captureLine));
        EXPECT_THAT(result.err, testing::Not(HasSubstr("Out: default  [")));  // no render candidate
    }
    const ChildResult refused = Rynctl({L"enable", m_render.id});
    EXPECT_THAT(refused.err,
                StartsWith("rynctl: endpoint \"" + Narrow(m_render.id) +
                           "\" (\"Out: default\") is a render endpoint: inbound noise reduction "
                           "is a capture effect\n    next step: give a capture endpoint: default, "
                           "or one of those below\n"));
    const ChildResult json = Rynctl({L"--json", L"disable", m_render.id});
    EXPECT_EQ(2u, json.exitCode);
    EXPECT_THAT(json.out,
                StartsWith("{\"error\": {\"message\": \"inbound noise reduction is a capture effect\""));
    EXPECT_TRUE(IsErrorObject(json.out));
    EXPECT_THAT(json.out, HasSubstr("\"candidates\": [{\"id\": \"" + Narrow(m_capture.id) + "\""));
    // Nothing was switched: the capture endpoint is still on, the render one never written.
    EXPECT_EQ(kStoredOn, StoredInboundNR());
    EXPECT_EQ("", QueryEffectsValueWithReg(m_render, kInboundNRKeyName));
}

// An endpoint that was never switched has no stored value; rynapi would show a message
// box, which cannot appear here, and answers E_FAIL at once.
TEST_F(PlatformEndpoints, ANeverSwitchedEndpointSaysThatOneSwitchStoresAValue) {
    ASSERT_FALSE(MessageBoxWatcher::DisplayPresent()) << "the CTest rule runs this program without a display";
    DeleteEffectsValue(m_capture, kInboundNRKeyName);
    for (const std::wstring& binding : {std::wstring(), std::wstring(L"--late")}) {
        const ChildResult r =
            binding.empty() ? Rynctl({L"status", L"default"}) : Rynctl({binding, L"status", L"default"});
        SCOPED_TRACE(testing::PrintToString(binding));
        EXPECT_EQ(1u, r.exitCode);
        EXPECT_THAT(r.err, StartsWith("rynctl: cannot read the state of endpoint \"" + Narrow(m_capture.id) +
                                      "\": 0x80004005 "));
        EXPECT_THAT(r.err,
                    HasSubstr("\n    cause: the endpoint has never been switched, so it has no stored "
                              "value: rynapi then shows a message box and answers E_FAIL, and no box was "
                              "seen (without a desktop the platform shows none)\n"
                              "    next step: switch it once (rynctl enable or rynctl disable), which "
                              "stores an 8-byte record; reads work from then on\n"));
    }
    // As it says: one switch, and the read works.
    EXPECT_EQ("off\n", Rynctl({L"disable", L"default"}).out);
    EXPECT_EQ("off\n", Rynctl({L"status", L"default"}).out);
}

TEST_F(PlatformEndpoints, AnIdentifierThatNamesNoEndpointFailsWithNotFound) {
    std::wstring otherCase = m_capture.id;
    for (wchar_t& c : otherCase) c = static_cast<wchar_t>(towlower(c));
    const std::wstring unknowns[] = {
        L"{0.0.1.00000000}.{00000000-0000-0000-0000-000000000000}",
        otherCase,  // Wine's enumerator compares identifiers exactly
        StoreEndpoint::UnknownId(),
    };
    for (const std::wstring& id : unknowns) {
        for (const std::wstring& binding : {std::wstring(), std::wstring(L"--late")}) {
            const ChildResult r =
                binding.empty() ? Rynctl({L"enable", id}) : Rynctl({binding, L"status", id});
            SCOPED_TRACE(testing::PrintToString(id + L" " + binding));
            EXPECT_EQ(1u, r.exitCode);
            EXPECT_THAT(r.err, HasSubstr(": 0x80070490 Element not found.\n    next step: take an identifier "
                                         "from rynctl list"));
        }
    }
}

}  // namespace
}  // namespace rynapi::test
